#include "gui/manager/profiles_part.h"

#include <QFileInfo>
#include <cstdio>
#include <stdexcept>

#include "gui/manager/manage_listings_window.h"
#include "gui/titlecodes/help_guide.h"
#include "settings/config.h"

namespace qv::gui {

// ---- the store --------------------------------------------------------------------------

std::vector<Record> ProfilesPart::_profiles_from_cfg(const Record& cfg) const { return manager::_profiles_from_cfg(cfg); }

void ProfilesPart::_write_profiles_to_cfg(Record& cfg, const std::vector<Record>& profiles) const {
    manager::_write_profiles_to_cfg(cfg, profiles);
}

std::vector<Record> ProfilesPart::_listing_settings_profiles_from_cfg(const Record& cfg) const {
    return manager::_listing_settings_profiles_from_cfg(cfg);
}

Record ProfilesPart::_get_profile_by_id(const Record& cfg, const QString& pid) const {
    return manager::_get_profile_by_id(cfg, pid);
}

Record ProfilesPart::_get_selected_profile(const Record& cfg) const {
    return manager::_get_profile_by_id(cfg, st._selected_profile_id);
}

Record ProfilesPart::_effective_profile_rule(const Record& cfg) const { return _get_selected_profile(cfg); }

QString ProfilesPart::_profile_label_for_id(const QString& pid) const {
    return manager::_profile_label_for_id(pid, st._profile_label_to_id, st._profile_id_to_obj);
}

QString ProfilesPart::_listing_settings_profile_label(const QString& sid) const {
    return manager::_listing_settings_profile_label(*st._cfg.get(), sid);
}

manager::CategoryParts ProfilesPart::_item_category_parts(const Record& item, const Record& profile) const {
    return manager::_item_category_parts(item, profile,
                                         {st._site_code, st._single_mode, st.draft_category_id.get(),
                                          st.draft_category_display.get()});
}

// ---- the profile in force ------------------------------------------------------------------

void ProfilesPart::_init_profiles_for_mode() {
    const auto cfg = st._cfg.get();
    const manager::StartProfile start =
        manager::start_profile(*cfg, st._mode, st._single_mode, st._start_folder, st._selected_profile_id);
    if (!start.create_first) {
        st._selected_profile_id = start.id;
        return;
    }
    // A Collections window without any profile starts one and remembers it
    // for its folder, so the next opening of that folder finds it again.
    QString id;
    const QString site = st._site_code;
    const QString folder = st._start_folder;
    const bool saved = settings::update([&](Record& fresh) {
        id = manager::_create_profile_in_cfg(fresh, site);
        manager::_ensure_folder_mapping_profile_ref(fresh, folder, id);
    });
    if (!saved) std::fprintf(stderr, "[manager] the first profile could not be saved\n");
    st._cfg.set(settings::load());
    st._selected_profile_id = id;
}

// ---- controls of the builder panel ------------------------------------------------------------

void ProfilesPart::_refresh_profile_combo(const QString&) {}

void ProfilesPart::_on_profile_combo_change() { not_available_yet("Profile", "Choosing a profile here"); }

void ProfilesPart::_on_profile_condition_change() { not_available_yet("Condition", "Choosing a default condition"); }

void ProfilesPart::_refresh_profile_condition_combo(const Record&) {}

void ProfilesPart::_create_and_select_new_profile() { not_available_yet("New profile", "Creating a profile here"); }

void ProfilesPart::_edit_profile_window() { not_available_yet("Edit Profile", "Editing profiles from here"); }

void ProfilesPart::_edit_listing_settings_window(const QString&) {
    not_available_yet("Edit Listing Settings", "Editing listing settings from here");
}

void ProfilesPart::_save_imported_profile_as() { not_available_yet("Save profile", "Saving an imported profile"); }

void ProfilesPart::_remember_folder_profile() {
    not_available_yet("Remember folder", "Remembering a folder's profile from here");
}

void ProfilesPart::_pick_category_for_profile() { not_available_yet("Category", "Choosing the profile's category"); }

void ProfilesPart::_open_item_specifics_for_profile() {
    not_available_yet("Item Specifics", "Editing the profile's item specifics from here");
}

void ProfilesPart::_open_docs_link() { open_user_guide_html(&w); }

void ProfilesPart::_show_quick_choice_dialog(const QString& title, const std::vector<QuickChoice>&, const QString&,
                                             const std::function<void(const QString&, const QString&)>&,
                                             const std::function<void()>&, const QString&,
                                             const std::optional<QPoint>&) {
    not_available_yet(title, "This choice");
}

// ---- applying profiles --------------------------------------------------------------------------

void ProfilesPart::_apply_profile_to_item(const manager::DraftItem&, const Record&, const Record&) {
    // Callers catch this and tell the seller once: rows still reach the bucket.
    throw std::runtime_error("Applying a profile to an item is not available yet.");
}

void ProfilesPart::_apply_profile_to_ml_specifics() {}

void ProfilesPart::_ensure_single_item_defaults(const manager::DraftItem&, const Record&) {}

Record ProfilesPart::_get_validated_parent_specifics() { return st._parent_specifics; }

void ProfilesPart::_prefetch_single_item_category_data(const QString&, const Record&) {}

void ProfilesPart::_update_specifics_preview(const manager::DraftItem&) {}

Record ProfilesPart::_specifics_from_profile(const QStringList&, const Record&, const Record&) {
    return Record::object();
}

QStringList ProfilesPart::_tokens_from_stem(const QString&, const Record&, const QString&) { return {}; }

// ---- Single items rows ---------------------------------------------------------------------------

void ProfilesPart::_set_single_item_profile(const manager::DraftItem&, const QString&, bool) {
    not_available_yet("Profile", "Giving an item its own profile");
}

void ProfilesPart::_clear_single_item_profile(const manager::DraftItem&, bool) {
    not_available_yet("Profile", "Clearing an item's profile");
}

void ProfilesPart::_set_single_item_listing_settings_profile(const manager::DraftItem&, const QString&, bool) {
    not_available_yet("Listing settings", "Giving an item its own listing settings");
}

void ProfilesPart::_show_profile_popup(const QString&, const manager::DraftItem&) {
    not_available_yet("Profile", "Choosing a profile for a row");
}

void ProfilesPart::_show_settings_popup(const QString&, const manager::DraftItem&) {
    not_available_yet("Listing settings", "Choosing listing settings for a row");
}

void ProfilesPart::_pick_category_for_single_item(const manager::DraftItem&) {
    not_available_yet("Category", "Choosing an item's category");
}

void ProfilesPart::_pick_store_category_for_single_item(const manager::DraftItem&) {
    not_available_yet("Store category", "Choosing an item's store category");
}

void ProfilesPart::_open_single_item_specifics(const manager::DraftItem&) {
    not_available_yet("Item specifics", "Editing one item's specifics");
}

void ProfilesPart::_prompt_bulk_set_for_selection(const QString&, const QString&) {
    not_available_yet("Bulk edit", "Setting a value for the selected rows");
}

// ---- specifics columns and the target site ----------------------------------------------------------

void ProfilesPart::_rebuild_spec_columns() {}

void ProfilesPart::_show_target_site_selector() {
    not_available_yet("Post to", "Choosing another target site here");
}

}  // namespace qv::gui
