#include "gui/manager/cell_editing.h"

#include "gui/manager/manage_listings_window.h"

namespace qv::gui {

void CellEditing::_commit_cell_edit() {
    st._cell_editor = nullptr;
    st._cell_editor_info.reset();
}

}  // namespace qv::gui
