#pragma once
// The "From folder" tab: the photos of local folders grouped into items by
// their file names, merged by hand or by drag and drop, before they go into
// the bucket. This version builds the tab's frame and its empty table.

#include <QString>

#include "gui/manager/manager_part.h"

class QLabel;
class QTreeWidget;
class QWidget;

namespace qv::gui {

class LocalTab : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    void _build_tab_local(QWidget* frame);

    // "Add folder...": asks for a photo folder.
    void _add_folder();
    // Empties the tab: its files, groups, rows, thumbnails and manual merges.
    void _clear_local();
    // Loads the window's start folder into the tab.
    void _load_start_folder_into_local();
    // The title coding switch of the tab was written.
    void _on_toggle_title_coding();

    QTreeWidget* tree_local = nullptr;
    QLabel* note = nullptr;
};

}  // namespace qv::gui
