#pragma once
// Which names the other running copies of the program hold in a folder: the
// cache files their draft items show, so that one copy's trim of the picture
// cache never takes a picture another copy's bucket shows (and, in a folder
// of their own, the temporary profiles their managers use: profile_holds.h). Each copy that holds files in a cache folder
// keeps a record there: ".held-<id>.list" (a line "#copy <pid> <host>", then
// the file names, one a line) beside ".held-<id>.lock", which that copy keeps
// locked while it runs. A record belongs to a copy that has ended (or
// crashed) when its line names a process of this computer that is gone or,
// without such a line, when its lock is there and nobody holds it; the next
// trim removes it. Every other record is a live copy's: a trim keeps what it
// names, and takes nothing at all while one cannot be read.
//
// Blocks on the file system: for the picture cache's background thread.

#include <QSet>
#include <QString>
#include <QStringList>

namespace qv::manager {

// Writes this copy's record in `folder` (the names of the files it holds
// there), or removes it when `names` is empty. The lock is taken with the
// first record and kept until the record is removed. False when the record
// could not be written.
bool write_own_held_record(const QString& folder, const QSet<QString>& names);

// What the other copies hold in a folder.
struct HeldElsewhere {
    QSet<QString> names;    // file names
    bool complete = true;   // false: a record of a copy that may run could not be read
    QStringList records;    // the names of the records read, of copies that may run
};
// Reads the records of the other copies that are running, removing those of
// copies that ended.
HeldElsewhere read_held_elsewhere(const QString& folder);
// Reads again the records `before` read, by their names, without listing the
// folder (what a live copy holds changes as its seller works), removing those
// of copies that ended meanwhile.
HeldElsewhere read_held_elsewhere_again(const QString& folder, const HeldElsewhere& before);

}  // namespace qv::manager
