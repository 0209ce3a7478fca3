#pragma once
// A window's own changes to a record it opened a while ago. Another window may
// have saved the same record meanwhile; what this one saves must not put back
// the fields it only showed.

#include "base/record.h"

namespace qv::logic {

// The record to store: `stored_now` (the record as the file holds it now)
// with each field that the window's record differs in between `as_opened`
// (what it would have saved without any edit) and `as_saved` (what it saves
// now) taken from `as_saved`; a field the window drops is dropped. Fields
// that other windows added stay.
Record own_changes_over(const Record& stored_now, const Record& as_opened, const Record& as_saved);

}  // namespace qv::logic
