#pragma once
// Folder bindings as the Folders pane keeps them: the folder mappings of
// folder_category_mappings, their MAPPED / UNMAPPED tree, the binding labels,
// binding folders to profiles, deleting mappings with the purge of unused
// taxonomy_cache keys, the folder_abs refresh and the "Add folders..." scan.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "base/record.h"

namespace qv::logic {

// A folder's identity: "\" turned into "/", blanks trimmed; case counts, and
// so do empty segments and a leading or trailing "/" ("A//B/" is not "A/B").
QString folder_identity(const QString& folder);
// Non-empty pieces between "/".
QStringList folder_parts(const QString& path);
// The paths of the first 1, 2, ... n-1 segments.
QStringList folder_ancestors(const QString& path);
// The last two segments joined by "/" (one segment alone; empty for none).
QString folder_two_deep(const QString& path);

// The folder mappings (objects only) of the settings.
std::vector<Record> read_folder_mappings(const Record& cfg);

// ---- the tree -----------------------------------------------------------------
enum class FolderRowKind { Section, Separator, Folder };
enum class FolderLook { Section, Separator, Parent, Child, Bound };

struct FolderRow {
    FolderRowKind kind = FolderRowKind::Folder;
    QString path;         // relative path of a folder row
    QString text;         // first column: the last segment, or the section's name
    QString label;        // second column: the binding label
    FolderLook look = FolderLook::Child;
    int depth = 0;        // 0 for top-level folders of a group
    QString parent_path;  // empty at the top level
};

// "- not bound -", "Bound to profile: {name}", "Bound to profile: (profile not
// found: {id})", or the legacy category label.
QString binding_label(const Record* mapping, const std::vector<Record>& profiles);

// The rows of the Folders tree: "MAPPED" and its folders, a separator,
// "UNMAPPED" and its folders. A mapping counts as mapped whether bound or not.
std::vector<FolderRow> folder_tree_rows(const Record& cfg);

// ---- binding ------------------------------------------------------------------
// The profile id of a mapping's "PROFILE:" binding, else nothing.
std::optional<QString> bound_profile_id(const Record& mapping);
// The first mapping of the list with the folder's identity: the one the bind
// dialog starts from and "Edit bound profile" opens. (The tree's label shows
// the last; entries of one identity are merged by the next binding.)
std::optional<Record> mapping_for_folder(const Record& cfg, const QString& path);

// Sets profile_ref "PROFILE:<pid>" on every mapping of each path (a new entry
// {folder, profile_ref} when it has none), then merges entries of the same
// identity: the last one stays, in the place of the first.
void bind_folders_to_profile(Record& cfg, const QStringList& paths, const QString& pid);
// "Bind  'Clubs/Ajax'  to profile:" or "Bind  '2 folders'  to profile:".
QString bind_dialog_text(const QStringList& paths);
// The bind choice: one item per profile in stored order (name, else id, else
// "?"; the profile's id as data), starting on the single folder's profile.
struct BindChoice {
    QStringList labels;
    QStringList ids;
    int current = 0;
};
BindChoice bind_choice(const Record& cfg, const QStringList& paths);

// ---- deleting -----------------------------------------------------------------
// Removes the mappings of the given folders (not those of folders below) and
// the folders from _pending_new_folders; returns the trimmed legacy category
// ids the removed mappings held.
QStringList delete_folder_mappings(Record& cfg, const QStringList& paths);
// The given ids (trimmed, non-empty) that no remaining mapping uses; their
// cached aspects can go.
QStringList unused_category_ids(const Record& cfg, const QStringList& category_ids);
// Deletes "<site>:<id>" from taxonomy_cache, as settings of older versions
// hold the aspects cache, for every given id that no remaining mapping uses.
// True when a key was deleted.
bool purge_taxonomy_cache_if_unused(Record& cfg, const QString& site, const QStringList& category_ids);

// ---- folder_abs ---------------------------------------------------------------
// Sets folder_abs to the head folder joined with `folder`; true when it
// changed. A mapping whose folder_abs names an existing folder outside the
// head folder (one the listings manager bound in place) is left as it is.
bool ensure_folder_abs(Record& mapping, const QString& head);
// Runs ensure_folder_abs over every mapping when a head folder is set; true
// when one changed.
bool refresh_folder_abs(Record& cfg);

// ---- "Add folders..." ---------------------------------------------------------
// Every folder below `head`, relative with "/" separators, top-down, sorted by
// lower-cased text; folders named "online" (any case) are neither listed nor
// entered, links to folders are listed but not entered.
QStringList scan_category_folders(const QString& head);
// Appends {folder, folder_abs} for every found folder not mapped yet (with
// dedupe_last_two_strict also skipping known two-segment keys) and stores the
// head folder when one was added. Returns the number added.
int add_found_folders(Record& cfg, const QString& head, const QStringList& found);

// ---- the item-specifics editor for a profile ----------------------------------
struct AspectsTarget {
    QString folder;       // "PROFILE:<id>"
    QString category_id;  // empty when the profile has none for the site
    QString site;
};
AspectsTarget aspects_target(const Record& profile, const QString& given_site, const QString& window_site);

}  // namespace qv::logic
