#pragma once
// Editing the bucket table in place: the cell editors, copy and paste of a
// column's value, undo and redo. This version has no cell editor yet.

#include "gui/manager/manager_part.h"

namespace qv::gui {

class CellEditing : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // Commits an open in-place editor (the guide does this before it moves
    // the selection); nothing while none is open.
    void _commit_cell_edit();
};

}  // namespace qv::gui
