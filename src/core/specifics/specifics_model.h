#pragma once
// What the item-specifics editor edits: folder mappings and profiles
// (together "targets"), their fixed aspect values (`map_aspect_values`) and
// title-code maps (`map_value_codes`), the links of folder mappings to a
// profile or another folder mapping, and which site and category a target
// stands for.
//
// A target is a folder mapping record of `folder_category_mappings`, or a
// profile wrapped for the editor, whose `folder` is "PROFILE:<id>" and whose
// working keys begin with "_" (never stored).

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "base/record.h"
#include "specifics/aspects_cache.h"

namespace qv::specifics {

// ---- target keys ----------------------------------------------------------------
// Backslashes as slashes, trimmed, lower case: how targets and links compare.
QString _norm_path(const QString& folder);
// The last two parts of a folder ("Men/Shoes/Boots" -> "Shoes/Boots"); the
// text itself when it has no parts, "(unknown)" when it is empty.
QString two_deep_folder_label(const QString& folder);
bool _is_profile_key(const QString& key);
// The id after the first colon of a profile key, trimmed; "" for other keys.
QString _profile_id_from_key(const QString& key);
// "PROFILE:<id>" for the trimmed id; "" for an empty id.
QString _profile_folder_key(const QString& id);
// The normal form of a target's `folder`.
QString target_key(const Record& target);
bool is_profile_target(const Record& target);

// ---- code maps --------------------------------------------------------------------
// The code of an aspect's code map that belongs to no title code.
inline constexpr const char* DEFAULT_CODE_KEY = "__DEFAULT__";
// "*", "DEFAULT", "default", "__DEFAULT__", "__default__".
bool is_default_alias(const QString& key);

// One aspect's stored code-map entry in its normal form {code: value}: a text
// becomes the default, aliases of the default become DEFAULT_CODE_KEY, values
// are trimmed texts and empty ones dropped, a list gives its first text.
Record _normalize_codes_map(const Record& stored);
Record _denormalize_codes_map(const Record& codes);
// The normal form of `map_value_codes`[aspect] of a record.
Record codes_of(const Record& target, const QString& aspect);

// ---- profiles ------------------------------------------------------------------------
// `profiles` as a list: copies of a keyed object's values (id from the key
// when missing), or the objects of a list.
std::vector<Record> _profiles_as_list(const Record& profiles);
std::optional<Record> _get_profile_from_cfg(const Record& cfg, const QString& id);
// Replaces the profile with that id, or adds it, keeping the container's form.
void _upsert_profile_in_cfg(Record& cfg, const QString& id, const Record& profile);
// name, else profile_name, else id (trimmed).
QString profile_display_name(const Record& profile);
Record _wrap_profile_for_ui(const Record& profile, const QString& id);
// Without the working keys ("_..."), folder_label and, for a profile, folder.
Record _strip_ui_meta(const Record& target);

// ---- links and the effective mapping ----------------------------------------------
struct ProfileRef {
    QString kind;  // "profile", "folder" or "" for no link
    QString key;
};
ProfileRef _parse_profile_ref(const QString& text);

struct LinkInfo {
    QString kind;  // "" when there is no link
    QString key;
    QString label;
    bool loop = false;  // a folder link that closes a cycle
    bool has_link() const { return !kind.isEmpty(); }
};

struct ResolvedBase {
    std::optional<Record> base;
    LinkInfo link;
};
// `visited` holds the lower-case folder keys already on the chain.
ResolvedBase _resolve_profile_ref_base(const Record& cfg, const QString& ref, QSet<QString> visited);

// The override laid over the base: the three maps one level deep (the
// override's entry for an aspect replaces the base's whole entry), every other
// key of the override unless it is null or blank text; `folder` always.
Record _merge_mapping_data(const Record& base, const Record& over);

struct EffectiveMapping {
    Record effective;
    Record base = Record::object();  // empty without a resolved link
    Record override_;                // the target itself
    LinkInfo link;
};
EffectiveMapping _effective_mapping_for_display(const Record& target, const Record& cfg);

// The selected target read again from `cfg` (profiles by id, wrapped; folder
// mappings by key); the selected target itself when `cfg` no longer has it.
Record _latest_selected_mapping(const Record& selected, const Record& cfg);

// ---- site and category ----------------------------------------------------------
// The active site, else the effective mapping's site, else the settings'
// site, else "NL", in the case found.
QString target_site(const std::optional<QString>& active_site, const Record& effective, const Record& cfg);

struct TargetCategory {
    QString id;    // "" without a category
    QString name;  // the entry's name, else ebay_category_name, else the id
};
// The site's `category_ids` entry (UK and GB standing for each other), else
// the single older category fields.
TargetCategory target_category(const Record& effective, const QString& site);

// Whether a bulk set, clear or code copy may touch `target` for `aspect`: it
// needs a category, and either a fixed value for the aspect already or a
// cached aspect list of its category that names the aspect.
bool _mapping_has_aspect(const Record& target, const QString& aspect, const Record& cfg,
                         const std::optional<QString>& active_site, const AspectsCache& cache);

}  // namespace qv::specifics
