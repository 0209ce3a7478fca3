#pragma once
// The draft builder panel on the SELECTED ITEM side, per layout: a header
// (Multi-variations, Collections), the draft title or a note, the profile
// and condition row, the documentation link (Collections), the category row,
// the preview area with the preview card and the media card, the specifics
// box (Collections) and the variation schema (Multi-variations). In Single
// items the preview area comes first and the title, profile and category
// rows are a group under a "Profile for new items" toggle, collapsed at
// first.

#include <QString>

#include "gui/manager/manager_part.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace qv::gui {

class BuilderPanel : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // Builds the panel into the right side's inner frame.
    void _build_draft_builder(QWidget* parent);

    // The Single items group: hidden or shown, the toggle captioned to match.
    void _set_single_bucket_controls_collapsed(bool collapsed);
    // "Profile for new items" (Single items): hides the group while any of it shows.
    void _toggle_single_bucket_controls();
    // "Choose profile...": the quick chooser under the button.
    void _quick_choose_top_profile();
    void _open_profile_quick_chooser(QWidget* anchor);
    // A pick of the quick chooser, as if chosen in the profile combobox.
    void _apply_top_profile_choice(const QString& profile_id, const QString& label);
    // An emptied draft title gets the main item's title back.
    void _maybe_restore_auto_title();
    // "Main item: …" under the category (Multi-variations).
    void _update_main_item_label();

    QWidget* preview_area = nullptr;
    QLineEdit* draft_title_entry = nullptr;
    QComboBox* _cmb_profile = nullptr;
    QComboBox* _cmb_profile_condition = nullptr;
    QPushButton* _btn_choose_profile_top = nullptr;
    QPushButton* btn_edit_profile = nullptr;
    QPushButton* _btn_save_imported_profile = nullptr;
    QPushButton* btn_edit_listing_settings = nullptr;
    QPushButton* btn_remember_folder = nullptr;
    QPushButton* btn_select_category = nullptr;
    QPushButton* btn_profile_specifics = nullptr;  // under "Profile specifics"
    QWidget* _draft_mode_tip = nullptr;
    QLabel* lbl_category = nullptr;
    QLabel* lbl_aspects = nullptr;
    QLabel* lbl_main = nullptr;
    QComboBox* cmb_attr1 = nullptr;
    QComboBox* cmb_attr2 = nullptr;
    QCheckBox* chk_use_attr2 = nullptr;
    QCheckBox* chk_parent_only = nullptr;
};

}  // namespace qv::gui
