#pragma once
// A value the seller typed in a cell, accepted from an assistant (the Item
// Assistant, Bulk Review) or kept in a draft file is the seller's, and every
// later application of a profile keeps it, whichever way it came. The
// profile rule (profile_engine.h) rewrites a title unless `_title_locked`, a
// condition unless `_condition_locked`, and the specifics from the profile
// with `_specifics_overrides` laid over them; so each writer here sets the
// mark with the value. Prices and quantities need none: no profile writes
// them.

#include <QString>

#include "base/record.h"
#include "manager/profile_engine.h"

namespace qv::manager {

// The title, whitespace as given, locked.
void take_title(Record& item, const QString& title);
// The condition's label and id (empty when no option matches), locked.
void take_condition(Record& item, const QString& label, const QString& id);
// A specific ("C:<aspect>") with its value in the item's specifics and as an
// override; an empty value takes the aspect away and keeps it away.
void take_specific(Record& item, const QString& key, const QString& value);

// A row as a draft file held it. Each value the profile it was saved under
// (`profile`) would not give it is the seller's, however the file was
// written (the cell editor's marks may be missing: a file from an older
// version, or from elsewhere): its title and condition are locked, and each
// such specific becomes an override unless the row has one for that aspect.
// A value the profile gives stays the profile's, so a profile chosen later
// takes it as it would in the bucket that was saved; without that profile
// (nullptr, or one this account does not hold) every value the row holds is
// the seller's. What the row lacks, a profile still fills in. Rows no
// profile rewrites are left as they are. `ctx` is the window's as for an
// application (its condition options and aspects are not asked).
void keep_saved_values(Record& item, const Record* profile, const ApplyContext& ctx);

}  // namespace qv::manager
