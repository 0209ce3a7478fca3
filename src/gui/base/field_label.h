#pragma once
// Fields and their labels. A screen reader names an entry or a drop-down list
// by the label whose buddy it is, and only looks for that label among the
// field's siblings; a field in a row of its own gets the label's words as its
// accessible name instead.

#include <QString>

class QLabel;
class QWidget;

namespace qv::gui {

// `text` to be shown as it is where Qt reads a single "&" as the mark of an
// Alt-key letter and hides it (a button, check box, menu entry, tab, or the
// label of a field): the program gives none such a letter, so every "&" in
// it is meant as text ("Coats & Jackets") and is doubled.
QString as_caption(const QString& text);
// What a screen reader and the seller read of such a text: each doubled "&"
// one, a single one gone.
QString caption_read(const QString& caption);

// Makes `label` the field's label: its buddy (a click on the label, or its
// Alt key, focuses the field) and, when the two do not share a parent, the
// field's accessible name (the label's text without "&" and the final ":").
void label_field(QLabel* label, QWidget* field);

}  // namespace qv::gui
