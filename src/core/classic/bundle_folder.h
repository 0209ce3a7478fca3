#pragma once
// The Classic path's folder choice: which category folders are known, which
// of the ticked ones become targets, and the bundle folder that gathers the
// targets for one batch at their paths relative to the category head folder.

#include <QString>
#include <QStringList>

#include "base/record.h"

namespace qv::logic {

struct KnownCategoryRels {
    QString head;         // category_head_folder, trimmed ("" when none)
    QStringList mapped;   // mapped folders, relative to the head folder
    QStringList folders;  // every folder the choice window lists: mapped ones and their ancestors
};

// Depth: the number of "/".
int rel_depth(const QString& rel);
// A/B/C -> A, A/B.
QStringList _ancestors_of(const QString& rel);
// Sorted by depth, then by the lower-case path.
void sort_by_depth(QStringList& rels);

KnownCategoryRels _collect_known_category_rels(const Record& cfg);

// The workflow mode of a stored last_mode: "classic", "single", "beginner",
// "varistack" or "" for anything else; "classic" without mapped folders
// gives "single".
QString _normalize_last_mode(const Record& raw, bool has_mapped = true);

// Folders whose mapping carries an eBay category, their own or their linked
// profile's: only these become targets.
QStringList category_mapped_folders(const Record& cfg);
// The ticked folders sorted, without those that lie below another ticked one.
QStringList minimal_cover(QStringList ticked);
// Each cover folder itself when category-mapped, else the category-mapped
// folders below it; without repeats, by depth.
QStringList classic_targets(const QStringList& cover, const QStringList& category_mapped);

// A path that would leave the head or bundle folder: absolute, or holding "..".
bool is_unsafe_rel(const QString& rel);

// Builds tavri_bundle_<8 hex> in the temporary folder (own_temp_folder: one
// where no one else can move it) for the targets (relative to head) and
// returns its path. Throws std::runtime_error when a folder cannot be created.
QString _build_bundle_root(const QString& head, const QStringList& targets);
// One entry: nothing when dst exists, else a link to src, else a copy.
void _safe_link_or_copy(const QString& dst, const QString& src);
// A directory link at link_path to target_path; false on any failure.
bool _make_junction(const QString& link_path, const QString& target_path);
// Copies the picture files of src's tree into dst with their timestamps,
// leaving out subfolders named "online" (any case). Throws when a folder
// cannot be created.
void _mirror_folder_fallback(const QString& src, const QString& dst);

// Test seam: false makes every link fail, so the copy fallback runs.
void set_bundle_links_enabled(bool enabled);

// Removes the bundle folders that earlier runs left in the temporary folder
// (a bundle still in use by a running copy of the program is left alone).
// Links inside them are removed themselves and never followed, so the
// seller's photos stay untouched. Returns how many bundles were removed.
int remove_stale_bundles(const QString& temp_dir = {});

}  // namespace qv::logic
