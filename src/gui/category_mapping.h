#pragma once
// The "Profiles / Folder Settings" window.

class QWidget;

namespace qv::gui {

// Opens the window over `parent` and returns it, shown.
QWidget* open_category_mapping_window(QWidget* parent);

}  // namespace qv::gui
