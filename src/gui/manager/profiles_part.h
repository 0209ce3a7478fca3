#pragma once
// Profiles inside the listings manager: the profile in force, the labels and
// categories the bucket shows, the profile and listing-settings controls,
// applying a profile to draft items, the Single items row pickers, the item
// specifics columns and the target site.
//
// Built now: the store access, labels, the category of a draft item, the
// profile chosen when the window opens and the documentation link. The other
// operations are declared with the signatures their callers use and say
// plainly that they are not available yet.

#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/record.h"
#include "gui/manager/manager_part.h"
#include "manager/draft_items.h"
#include "manager/profile_store.h"

class QWidget;

namespace qv::gui {

class ProfilesPart : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // ---- the store (settings objects the caller read) -------------------------------
    std::vector<Record> _profiles_from_cfg(const Record& cfg) const;
    void _write_profiles_to_cfg(Record& cfg, const std::vector<Record>& profiles) const;
    std::vector<Record> _listing_settings_profiles_from_cfg(const Record& cfg) const;
    Record _get_profile_by_id(const Record& cfg, const QString& pid) const;
    // The selected profile, or an empty object when none is selected (or stored).
    Record _get_selected_profile(const Record& cfg) const;
    // The rule in force: the selected profile, else an empty object.
    Record _effective_profile_rule(const Record& cfg) const;
    // Labels as the combobox and the rows show them.
    QString _profile_label_for_id(const QString& pid) const;
    QString _listing_settings_profile_label(const QString& sid) const;
    // A draft item's category id and display text for the window's site.
    manager::CategoryParts _item_category_parts(const Record& item, const Record& profile) const;

    // ---- the profile in force ---------------------------------------------------------
    // Run by the constructor before any widget exists: sets _selected_profile_id
    // for the mode (in Collections it may create "New profile" and bind the
    // start folder to it).
    void _init_profiles_for_mode();

    // ---- controls of the builder panel --------------------------------------------------
    void _refresh_profile_combo(const QString& select_id = QString());
    void _on_profile_combo_change();
    void _on_profile_condition_change();
    void _refresh_profile_condition_combo(const Record& profile);
    void _create_and_select_new_profile();
    void _edit_profile_window();
    void _edit_listing_settings_window(const QString& sid = QString());
    void _save_imported_profile_as();
    void _remember_folder_profile();
    void _pick_category_for_profile();
    void _open_item_specifics_for_profile();
    // Opens the user guide in the browser.
    void _open_docs_link();
    using QuickChoice = std::pair<QString, QString>;  // (id, label)
    void _show_quick_choice_dialog(const QString& title, const std::vector<QuickChoice>& choices,
                                   const QString& current_id,
                                   const std::function<void(const QString&, const QString&)>& on_pick,
                                   const std::function<void()>& on_edit = {}, const QString& edit_caption = {},
                                   const std::optional<QPoint>& anchor = std::nullopt);

    // ---- applying profiles -------------------------------------------------------------------
    void _apply_profile_to_item(const manager::DraftItem& item, const Record& cfg, const Record& rule = Record());
    void _apply_profile_to_ml_specifics();
    void _ensure_single_item_defaults(const manager::DraftItem& item, const Record& cfg);
    Record _get_validated_parent_specifics();
    void _prefetch_single_item_category_data(const QString& category_id, const Record& cfg);
    void _update_specifics_preview(const manager::DraftItem& item);
    Record _specifics_from_profile(const QStringList& tokens, const Record& profile, const Record& cfg);
    QStringList _tokens_from_stem(const QString& stem, const Record& cfg, const QString& folder);

    // ---- Single items rows ---------------------------------------------------------------------
    void _set_single_item_profile(const manager::DraftItem& item, const QString& pid, bool refresh = true);
    void _clear_single_item_profile(const manager::DraftItem& item, bool clear_specifics);
    void _set_single_item_listing_settings_profile(const manager::DraftItem& item, const QString& sid,
                                                   bool refresh = true);
    void _show_profile_popup(const QString& row_id, const manager::DraftItem& item);
    void _show_settings_popup(const QString& row_id, const manager::DraftItem& item);
    void _pick_category_for_single_item(const manager::DraftItem& item);
    void _pick_store_category_for_single_item(const manager::DraftItem& item);
    void _open_single_item_specifics(const manager::DraftItem& item);
    void _prompt_bulk_set_for_selection(const QString& row_id, const QString& column);

    // ---- specifics columns and the target site ------------------------------------------------------
    void _rebuild_spec_columns();
    void _show_target_site_selector();
};

}  // namespace qv::gui
