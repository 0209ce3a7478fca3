#pragma once
// Fields and their labels. A screen reader names an entry or a drop-down list
// by the label whose buddy it is, and only looks for that label among the
// field's siblings; a field in a row of its own gets the label's words as its
// accessible name instead.

class QLabel;
class QWidget;

namespace qv::gui {

// Makes `label` the field's label: its buddy (a click on the label, or its
// Alt key, focuses the field) and, when the two do not share a parent, the
// field's accessible name (the label's text without "&" and the final ":").
void label_field(QLabel* label, QWidget* field);

}  // namespace qv::gui
