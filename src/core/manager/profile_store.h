#pragma once
// The manager's access to the profiles of the settings file and the rules
// that say which profile and category a draft item has. The store itself is
// the profiles window's (profiles/profiles.h): same container forms, ids and
// names. Everything here works on a settings object the caller read; the
// window does the reading and saving.

#include <QString>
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

// A listing-settings profile's trimmed name; the id when it has none or is
// unknown; "" for an empty id.
QString _listing_settings_profile_label(const Record& cfg, const QString& sid);

// A profile's label: "" for an empty id; the first combobox label mapped to
// the id (label_to_id: label -> id, in combobox order); the trimmed name of
// the profile in id_to_obj; else the id.
QString _profile_label_for_id(const QString& pid, const Record& label_to_id, const Record& id_to_obj);

// ---- categories ----------------------------------------------------------------
// A profile's category id for a site: its category_ids entry for the site
// (UK and GB standing for each other), else ebay_category_id when the
// profile's own site (default NL) is that site; "" otherwise.
QString _get_category_for_site(const Record& profile, const QString& site);

struct CategoryParts {
    QString id;
    QString display;
    bool operator==(const CategoryParts&) const = default;
};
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

// ---- the profile in force at start -------------------------------------------------
struct StartProfile {
    QString id;                 // the profile chosen ("" for none)
    bool create_first = false;  // Collections without any profile: make "New profile"
};
// mode/single_mode as the window has them; current_id is the id selected now.
StartProfile start_profile(const Record& cfg, const QString& mode, bool single_mode, const QString& start_folder,
                           const QString& current_id);

}  // namespace qv::manager
