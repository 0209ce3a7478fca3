#pragma once
// The title coding settings window: the global list of title codes
// (code_mappings), each adding a text before or after the listing title when
// the code stands in a photo file name. Every change is saved at once.

class QWidget;

namespace qv::gui {

// Creates the window as a top-level window of `parent`, shows it and returns
// it. Not modal; each call opens a new window.
QWidget* open_title_coding_settings(QWidget* parent);

}  // namespace qv::gui
