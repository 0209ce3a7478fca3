#pragma once
// What an assistant found or chose about a row while its window is open:
// the analyses' findings (the AI result, the image facts, the predicted
// category) and the category the seller picked there. They are the
// window's until its Apply writes them into the row, as part of that one
// step; closing the window without Apply leaves the row as it was. Kept as
// field states (manager/field_changes.h), so a field a finding removed is
// written as removed.

#include <string>

#include "base/record.h"
#include "manager/field_changes.h"

namespace qv::ai {

class SessionFindings {
public:
    // A finding: every top-level field that differs between the row as the
    // window showed it (`before`) and after the finding (`after`).
    void note(const Record& before, const Record& after);
    // The row with the findings laid over it, as the window shows it.
    Record over(const Record& item) const;
    // The findings as they are to be written, one state per field.
    const manager::FieldStates& states() const { return m_states; }
    bool empty() const { return m_states.empty(); }

private:
    manager::FieldStates m_states;
};

}  // namespace qv::ai
