#pragma once
// Which temporary import profiles the open listings managers use, in this
// copy of the program and in every other running copy, so that a manager
// opening (or an import replacing its profile) removes only the temporary
// profiles nobody uses: one another manager made, gave to its rows or has in
// force, with the seller's edits to it, stays.
//
// Each manager holds the temporary profiles it made, selected or gave to a
// row, until it closes (holding one a little longer than it is used is
// safe; removing one in use loses the seller's work). This copy's holds go
// to a record in the settings folder (picture_cache_holds.h: a record per
// copy, kept locked while the copy runs, so the record of a copy that was
// killed counts for nothing). Holds are written and read under the settings
// lock, so a copy that makes a profile and holds it in one settings update
// is never seen with the profile but without the hold.

#include <QSet>
#include <QString>
#include <QStringList>

#include "base/record.h"

namespace qv::manager {

// The folder of the records: "profiles_in_use" in the settings folder.
QString profile_holds_folder();

// `holder` (a manager) holds these profiles too, until it lets them go.
// False when this copy's record could not be written (the profiles are held
// in this copy all the same).
bool hold_profiles(const void* holder, const QSet<QString>& ids);
// `holder` no longer uses `id` (the seller discarded it).
void release_profile(const void* holder, const QString& id);
// `holder` closed: everything it held is let go.
void release_profiles(const void* holder);

struct HeldProfiles {
    QSet<QString> ids;
    bool complete = true;  // false: a running copy's record could not be read
};
// Every profile an open manager holds: this copy's and the other running copies'.
HeldProfiles profiles_held();

// Removes from `cfg` the profiles marked `_temp` that no open manager holds;
// nothing when `held` is not complete. The ids removed.
QStringList drop_unheld_temp_profiles(Record& cfg, const HeldProfiles& held);

}  // namespace qv::manager
