#pragma once
// The preview pane: the big picture of the item in focus and its strip of
// thumbnails, inside the preview card's media card. This version builds the
// empty picture area.

#include "gui/manager/manager_part.h"

class QLabel;
class QWidget;

namespace qv::gui {

class PreviewPane : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // Builds the picture area into the media card.
    void _build_preview_pane(QWidget* media_card);
    // Renders the preview of the selected bucket row again.
    void _refresh_preview();

    QLabel* lbl_big = nullptr;
    QWidget* thumb_strip = nullptr;
};

}  // namespace qv::gui
