#pragma once
// The preview card and the media card of the SELECTED ITEM side: the item in
// focus described in a header, a title band, status chips and information
// rows; beside it the pictures and the AI box. This version builds both cards
// with their header, title and AI box; the rows and chips come later.

#include "gui/manager/manager_part.h"

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace qv::gui {

class PreviewCard : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // Builds the preview card into `info_host` and the media card into `media_host`.
    void _build_preview_cards(QWidget* info_host, QWidget* media_host);

    QFrame* _preview_info_card = nullptr;
    QFrame* _preview_media_card = nullptr;
    QLabel* _preview_header_lbl = nullptr;
    QLabel* _preview_title_lbl = nullptr;
    QPushButton* _btn_item_ai_toggle = nullptr;
    QPushButton* _btn_describe = nullptr;
    QPushButton* _preview_analyze_btn = nullptr;
};

}  // namespace qv::gui
