#pragma once
// The manager's access to the profiles of the settings file and the rules
// that say which profile and category a draft item has. The store itself is
// the profiles window's (profiles/profiles.h): same container forms, ids and
// names. Everything here works on a settings object the caller read; the
// window does the reading and saving.

#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "base/record.h"

namespace qv::manager {

// ---- the store -----------------------------------------------------------------
// `profiles` as a list (a stored map of id to profile gives each its key as id).
std::vector<Record> _profiles_from_cfg(const Record& cfg);
// Stores the list under `profiles`; the caller saves.
void _write_profiles_to_cfg(Record& cfg, const std::vector<Record>& profiles);
std::vector<Record> _listing_settings_profiles_from_cfg(const Record& cfg);
void _write_listing_settings_profiles_to_cfg(Record& cfg, const std::vector<Record>& profiles);

// The stored profile whose trimmed id is `pid`; an empty object for an empty
// or unknown id.
Record _get_profile_by_id(const Record& cfg, const QString& pid);

// The stored listing-settings profile whose trimmed id is the trimmed `sid`;
// an empty object for an empty or unknown id.
Record _listing_settings_profile_by_id(const Record& cfg, const QString& sid);

// The id of the first stored listing-settings profile. With none stored, a
// "Default listing settings" record is made from the top-level batch settings
// (no site, no duration), stored as the only one and linked to every profile
// without one; `changed` then says cfg must be saved.
QString _ensure_legacy_listing_settings_profile(Record& cfg, bool* changed);

// A listing-settings profile's trimmed name; the id when it has none or is
// unknown; "" for an empty id.
QString _listing_settings_profile_label(const Record& cfg, const QString& sid);

// A profile's label: "" for an empty id; the first combobox label mapped to
// the id (label_to_id: label -> id, in combobox order); the trimmed name of
// the profile in id_to_obj; else the id.
QString _profile_label_for_id(const QString& pid, const Record& label_to_id, const Record& id_to_obj);

// ---- categories ----------------------------------------------------------------
// A profile's category_ids entry for a site (UK and GB standing for each
// other when the site's own is missing); {} when none.
Record category_ids_entry(const Record& profile, const QString& site);
// A profile's category id for a site: its category_ids entry for the site
// (UK and GB standing for each other), else ebay_category_id when the
// profile's own site (default NL) is that site; "" otherwise.
QString _get_category_for_site(const Record& profile, const QString& site);

struct CategoryParts {
    QString id;
    QString display;
    bool operator==(const CategoryParts&) const = default;
};
// A profile's category for a site and its text as every row and the
// category row show it ("{id} - {path}", category_text): its category_ids
// entry for the site, else, on the profile's own site only, its older single
// fields (ebay_category_id, then category_id). Another site's id is never
// taken from the older fields: nothing then, so publishing stops and asks for
// a category of that site. The text is the entry's path, the profile's
// ebay_category_path, the entry's name, the profile's ebay_category_name.
CategoryParts profile_category_parts(const Record& profile, const QString& site);
// What the category rule needs of the window.
struct CategoryContext {
    QString site;  // the window's site; empty reads as NL
    bool single_mode = false;
    QString draft_category_id;
    QString draft_category_display;
};
// An item's category and its display text: the item's own; else the
// profile's for the window's site; else nothing for a Single items row that
// names a profile; else the window's draft category.
CategoryParts _item_category_parts(const Record& item, const Record& profile, const CategoryContext& ctx);

// ---- store category and listing settings of an item ----------------------------------
// The seller's store categories (store_policy_objects, else
// store_category_objects): id -> name and name -> id; an entry without a
// name maps its id to itself.
struct StoreCategoryMaps {
    QHash<QString, QString> id_to_name;
    QHash<QString, QString> name_to_id;
};
StoreCategoryMaps _store_category_maps(const Record& cfg);

// The listing settings in force for an item: the settings profile the item
// names, else its profile's, each field falling back to the top-level batch
// settings. Keys: id, name, site, listing_type, duration, description_html,
// payment_profile, shipping_profile, return_profile, location, postal_code,
// store_category_id, vat_percent.
Record _resolve_listing_settings_for_item(const Record& item, const Record& cfg, const Record& profile);

struct StoreCategory {
    QString id;
    QString name;
    bool operator==(const StoreCategory&) const = default;
};
// The item's own store category, else its profile's, else its listing
// settings' (nothing at all when those belong to another site), else outside
// Single items the top-level one. `site` is the window's site.
StoreCategory _resolve_store_category_for_item(const Record& item, const Record& cfg, const Record& profile,
                                               const QString& site, bool single_mode);

// ---- Single items rows ---------------------------------------------------------------
struct SingleRowContext {
    QString selected_profile_id;  // the default for rows without a profile_id key
    CategoryContext category;
    // The label a row shows for a profile id (the combobox's).
    std::function<QString(const QString&)> profile_label;
    // The label of a listing-settings profile id.
    std::function<QString(const QString&)> settings_label;
};
// Fills a Single items row's profile, category and listing settings (no
// specifics, no network): a row without a profile_id key takes the selected
// profile, a row whose profile_id is empty stays without one. With
// `set_category_site` a row with a profile gets the window's site as its
// category_site. Returns the row's profile (empty without one).
Record fill_single_row_identity(Record& item, const Record& cfg, const SingleRowContext& ctx, bool set_category_site);

// ---- new profiles ----------------------------------------------------------------
// Appends a new profile named `base` (or "base 2", "base 3", ...; names
// compared without case) for `site` and returns its id; the caller saves.
QString _create_profile_in_cfg(Record& cfg, const QString& site, const QString& base = QStringLiteral("New profile"));

// ---- folder bindings -------------------------------------------------------------
// A folder's path relative to category_head_folder ("/" separators) when it
// lies inside it, else its own name.
QString relative_folder_path(const Record& cfg, const QString& folder_abs);
// Indexes of the folder mappings that match a folder by absolute path, or
// (with `by_relative`) also by relative path.
std::vector<size_t> matching_folder_mappings(const Record& cfg, const QString& folder_abs, bool by_relative);
// True for a permanent binding (auto_mapped missing or false).
bool is_permanent_mapping(const Record& mapping);
// Records the automatic binding of an existing folder to a profile: a new
// automatic mapping, or the profile of the folder's automatic mapping
// replaced; a permanent mapping is left alone. True when cfg changed.
bool _ensure_folder_mapping_profile_ref(Record& cfg, const QString& folder_abs, const QString& profile_id);

// The last component of a folder path (trailing separators removed), else the path.
QString folder_display_name(const QString& folder);

// "Remember for this folder": what the folder's mapping by absolute path says.
struct RememberState {
    bool permanent = false;         // already permanently linked: nothing to do
    std::optional<size_t> automatic;  // the automatic mapping to make permanent
};
RememberState remember_folder_state(const Record& cfg, const QString& folder_abs);
// Makes the folder's binding to the profile permanent: the automatic mapping
// of `state` loses auto_mapped and gets the profile, else a new mapping
// {folder, folder_abs, profile_ref} is appended.
void remember_folder_profile(Record& cfg, const QString& folder_abs, const QString& profile_id,
                             const RememberState& state);

// The question before publishing, when the start folder is permanently bound
// to another profile than the selected one.
struct BindingQuestion {
    size_t mapping = 0;  // index of the first mapping matching by absolute path
    QString folder_name;
    QString saved_name;
    QString current_name;
};
// Nothing when the folder is not an existing directory, no profile is
// selected, the folder has no mapping by absolute path, its first one is
// automatic, or it names the selected profile.
std::optional<BindingQuestion> binding_question(const Record& cfg, const QString& start_folder,
                                                const QString& selected_id, const QString& selected_label);
// "You've changed settings of a bound folder: ..." with the names filled in.
QString binding_question_text(const BindingQuestion& q);
// "Yes" to the question: the first mapping of the folder by absolute path
// gets the profile. False when the folder has none.
bool update_bound_folder_profile(Record& cfg, const QString& folder_abs, const QString& profile_id);

// ---- the profile in force at start -------------------------------------------------
struct StartProfile {
    QString id;                 // the profile chosen ("" for none)
    bool create_first = false;  // Collections without any profile: make "New profile"
};
// mode/single_mode as the window has them; current_id is the id selected now.
StartProfile start_profile(const Record& cfg, const QString& mode, bool single_mode, const QString& start_folder,
                           const QString& current_id);

}  // namespace qv::manager
