#pragma once
// The preview card and the media card of the SELECTED ITEM side. The preview
// card describes the item in focus: a header, the title band (a click
// renames the item), status chips, the Category, Profile, Listing settings
// and specifics rows with their buttons, the description status and the
// collapsible profile preset box. The media card holds the pictures (the
// preview pane's) and the AI box with its switch and two actions. The texts
// follow the layout (Single items, Collections, Multi-variations).

#include <QString>
#include <QStringList>
#include <array>

#include "base/record.h"
#include "gui/manager/manager_part.h"
#include "manager/draft_items.h"
#include "manager/preview_card_texts.h"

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

    // Fills the card for the item (or none).
    void _update_preview_meta(const manager::ItemView& item);
    // The item of the first selected bucket row, else of the first row.
    manager::ItemView _active_preview_item() const;
    // Replaces the chips, one per label.
    void _set_preview_chips(const QStringList& labels);
    // One chip: a pill of the label's colour on the status row.
    QWidget* _draw_preview_chip(QWidget* parent, const QString& text, const QString& background,
                                const QString& text_colour);
    // The four lines of the profile preset box.
    std::array<QString, 4> _preview_profile_summary(const manager::ItemView& item) const;

    // The row buttons and the title.
    void _preview_pick_category();
    void _preview_choose_profile();
    void _preview_choose_listing_settings();
    void _preview_edit_specifics();
    void _rename_preview_item();
    void _toggle_preview_preset();
    void _set_preview_preset_collapsed(bool collapsed);

    // The chips shown now, in order (for the tests).
    QStringList chip_labels() const;
    // What the seller works with on the item shown: the four row buttons, the
    // description and the AI switch and buttons; the window keeps them in sight.
    QList<QWidget*> item_controls() const;

    QFrame* _preview_info_card = nullptr;
    QFrame* _preview_media_card = nullptr;
    QLabel* _preview_header_lbl = nullptr;
    QLabel* _preview_title_lbl = nullptr;
    QWidget* _preview_status_row = nullptr;
    QList<QWidget*> _preview_status_widgets;
    QLabel* _preview_category_value_lbl = nullptr;
    QLabel* _preview_profile_value_lbl = nullptr;
    QLabel* _preview_settings_value_lbl = nullptr;
    QLabel* _preview_specifics_value_lbl = nullptr;
    QLabel* _preview_desc_value_lbl = nullptr;
    QPushButton* _preview_category_btn = nullptr;
    QPushButton* _preview_profile_btn = nullptr;
    QPushButton* _preview_settings_btn = nullptr;
    QPushButton* _preview_specifics_btn = nullptr;
    QPushButton* _preview_preset_toggle_btn = nullptr;
    QWidget* _preview_preset_body = nullptr;
    QLabel* _preview_preset_name_lbl = nullptr;
    QLabel* _preview_preset_category_lbl = nullptr;
    QLabel* _preview_preset_specifics_lbl = nullptr;
    QLabel* _preview_preset_settings_lbl = nullptr;
    QPushButton* _btn_item_ai_toggle = nullptr;
    QPushButton* _btn_describe = nullptr;
    QPushButton* _preview_analyze_btn = nullptr;

private:
    // The title band as high as the title's wrapped lines.
    void fit_title_height();

    manager::CardInput card_input(const manager::ItemView& item) const;
};

}  // namespace qv::gui
