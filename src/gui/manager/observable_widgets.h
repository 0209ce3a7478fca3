#pragma once
// Widgets that show and edit the manager's observable texts and flags. A
// write to the value reaches the widget without any of the widget's own
// signals, so a handler tied to toggled() or activated() runs only for the
// seller's change (a click, the keyboard or a screen reader's toggle).

#include "manager/observable.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;

namespace qv::gui {

// The box shows the flag; ticking it writes the flag.
void bind_check(QAbstractButton* box, manager::ObservableFlag& flag);
// The label shows the text.
void bind_label(QLabel* label, manager::ObservableText& text);
// The entry shows the text; typing writes it.
void bind_line_edit(QLineEdit* entry, manager::ObservableText& text);
// The combobox shows the text (editable: as typed; read-only: the entry of
// that text, which it adds when missing); a choice or typing writes it.
void bind_combo(QComboBox* combo, manager::ObservableText& text);

}  // namespace qv::gui
