#pragma once
// What a change did to the fields of a record, kept so that it can be taken
// back exactly: each field it touched with its value and place before and
// after, absence included (an override that did not exist, a lock that was
// not set). Members of a field that holds an object (the specifics, their
// overrides) count one by one, so taking a change back leaves the members it
// did not touch as they stand now.
//
// The bucket's undo entries are made of these: a step records what it
// changed, undo puts the "before" states back after noting the fields as
// they stand then, and redo puts those back.

#include <optional>
#include <string>
#include <vector>

#include "base/record.h"

namespace qv::manager {

struct FieldState {
    std::string key;
    std::string member;           // a member of the object under `key`; "" for the whole field
    std::optional<Record> value;  // nothing: absent
    int place = -1;               // its position among its neighbours while present
    bool operator==(const FieldState&) const = default;
};
using FieldStates = std::vector<FieldState>;

struct FieldChange {
    FieldStates before;
    FieldStates after;
    bool empty() const { return before.empty(); }
};

// The fields in which `before` and `after` differ (by value or by place),
// with their states in each. Both are expected to be objects.
FieldChange diff_fields(const Record& before, const Record& after);

// The states of the same fields (as `like` names them) in `record` now.
FieldStates current_states(const Record& record, const FieldStates& like);

// Puts the fields into `record` as the states say: an absent one removed, a
// present one set, at its place when it was missing.
void restore_fields(Record& record, const FieldStates& states);

}  // namespace qv::manager
