#pragma once
// The folder tab's photos and how they form items: the photo files in the
// order they were added, the automatic groups that the photo file-name reader
// makes of them, and the seller's own corrections on top: manual merges (a
// pointer from each merged group to the group it went into) and the photo
// order of each group that received merges. Nothing of it is saved; it lives
// as long as the window.
//
// Also the local row of one group, the record that goes into the bucket.

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "base/record.h"
#include "titlecodes/local_names.h"

namespace qv::manager {

using MergeTargets = QHash<QString, QString>;   // merged group key -> the key it went into
using GroupOrders = QHash<QString, QStringList>;  // root key -> its photos in their chosen order

// The picture files directly inside a folder (no subfolders), absolute and
// by name as Explorer and the file dialogs show them; the system's text when
// the folder cannot be listed.
std::optional<QString> list_picture_folder(const QString& folder, QStringList& out);

class LocalGroupsModel {
public:
    // Appends every path that names an existing regular file with a picture
    // extension, made absolute, unless the list holds it already. Paths from
    // list_picture_folder() are known to be such files (`listed`) and are not
    // looked at again. Returns how many were appended.
    int append(const QStringList& paths, bool listed = false);
    // Drops these photos from the list (files on disk are never touched).
    // Returns how many were dropped.
    int remove(const QStringList& paths);
    // Files, groups, merge pointers and photo orders all emptied.
    void clear();

    // The automatic groups of the file list with the manual merges applied;
    // also kept as groups(). Prunes pointers and orders that no longer fit.
    const logic::LocalGroups& rebuild();

    const QStringList& files() const { return m_files; }
    const logic::LocalGroups& groups() const { return m_groups; }
    const MergeTargets& merge_targets() const { return m_targets; }
    const GroupOrders& group_orders() const { return m_orders; }

    // The root of a key: the pointers followed until a key without one, a
    // pointer to itself or a key met before. With `valid`, a pointer to a key
    // outside it is dropped and the walk stops before it.
    QString resolve(const QString& key) const;
    QString resolve_pruning(const QString& key, const QSet<QString>& valid);

    // The merges applied to automatic groups: each group's photos go to its
    // root (the root's entry stands where its first group stood), duplicates
    // dropped, a root's photo order first. Drops pointers and orders that
    // name keys the groups no longer have.
    logic::LocalGroups apply_manual_merges(const logic::LocalGroups& groups);

    // Merges the source groups, in order, into the target's root: each
    // source's root (unless taken already) points at the target root, and
    // its photos follow the target's. Returns the target root, or nothing
    // when nothing was merged (then nothing changed).
    std::optional<QString> merge_bulk(const QString& target_key, const QStringList& target_photos,
                                      const QList<QPair<QString, QStringList>>& sources);

    // Undoes every merge into the key's root, also those made through other
    // merged groups. Returns the keys that were merged into it (empty: there
    // was nothing to undo, and nothing changed).
    QStringList extract(const QString& key);
    // True when some group was merged into the key's root (its row offers
    // "Extract images...").
    bool can_extract(const QString& key) const;

    // The roots that received merges (their rows look grouped).
    QSet<QString> manual_roots() const;

private:
    // The walk behind resolve(): with `valid`, it stops before a key outside
    // it and names the key whose pointer must go in `dropped`.
    QString walk(const QString& key, const QSet<QString>* valid, QString* dropped) const;
    // Every pointer aimed at its target's root.
    void compress_pointers();

    QStringList m_files;
    QSet<QString> m_file_set;
    logic::LocalGroups m_groups;
    MergeTargets m_targets;
    GroupOrders m_orders;
};

// ---- rows the seller chose -----------------------------------------------------------------

// A row of the folder table as the seller chose it. Rows get new ids with
// every rebuild of the table, so an action that waits (a question) keeps the
// photos the row showed, and its title for telling the seller.
struct ChosenLocalRow {
    QStringList photos;
    QString title;
};
// Where chosen rows stand in the groups now: each in the group that holds
// the first of its photos still listed (rows that share a group now count
// once, in the order chosen); a row none of whose photos is listed any more
// is gone, named by its title.
struct ChosenLocalNow {
    logic::LocalGroups groups;
    QStringList gone;
};
ChosenLocalNow chosen_rows_now(const logic::LocalGroups& groups, const std::vector<ChosenLocalRow>& chosen);
// What the seller reads when chosen rows left the folder list before an
// action landed ("" when none did). `what` names the action ("Combining").
QString gone_local_rows_notice(const QString& what, const QStringList& gone);

// ---- the rows of the folder table ---------------------------------------------------------

// The local row of a group: source "local", the key, the title, quantity and
// price read from the key when title coding is on (else the key, 1 and no
// price), the photos, no addresses, a1 = the title, a2 empty.
Record make_local_row(const QString& key, const QStringList& photos, bool title_coding);

// The photo a row's thumbnail shows: the first whose own stem is the group
// key, else the first.
QString base_photo(const QString& key, const QStringList& photos);

// "1 photo", "3 photos".
QString photos_cell(qsizetype count);

// The price column: two decimals ("12.50"), empty without a price.
QString price_cell(const Record& price);

}  // namespace qv::manager
