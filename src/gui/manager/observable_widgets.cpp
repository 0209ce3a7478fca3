/*
 * Ties check boxes, labels, line edits and comboboxes to observable values. Each binding shows the
 * current value first, then watches it for later writes; the editable widgets also write the
 * user's changes back. Those handlers hold the value by reference, so it must outlive the widget.
 */
#include "gui/manager/observable_widgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

namespace qv::gui {

void bind_check(QAbstractButton* box, manager::ObservableFlag& flag) {
    box->setCheckable(true);
    box->setChecked(flag.get());
    QObject::connect(box, &QAbstractButton::toggled, box, [&flag](bool on) {
        if (flag.get() != on) flag.set(on);
    });
    flag.watch(
        [box](const bool& on) {
            if (box->isChecked() == on) return;
            const QSignalBlocker quiet(box);
            box->setChecked(on);
        },
        box);
}

void bind_label(QLabel* label, manager::ObservableText& text) {
    label->setText(text.get());
    text.watch([label](const QString& now) { label->setText(now); }, label);
}

void bind_line_edit(QLineEdit* entry, manager::ObservableText& text) {
    entry->setText(text.get());
    QObject::connect(entry, &QLineEdit::textEdited, entry, [&text](const QString& now) { text.set(now); });
    text.watch(
        [entry](const QString& now) {
            // Typing comes back here through the watch with the text already shown; setting it
            // again would throw the cursor to the end.
            if (entry->text() == now) return;
            const QSignalBlocker quiet(entry);
            entry->setText(now);
        },
        entry);
}

namespace {

void show_text(QComboBox* combo, const QString& now) {
    const QSignalBlocker quiet(combo);
    if (combo->isEditable()) {
        if (combo->currentText() != now) combo->setEditText(now);
        return;
    }
    int at = combo->findText(now, Qt::MatchExactly);
    // A text missing from three entries is added as the fourth, at index 3. An empty text with no
    // entry leaves -1, which clears the choice.
    if (at < 0 && !now.isEmpty()) {
        combo->addItem(now);
        at = combo->count() - 1;
    }
    combo->setCurrentIndex(at);
}

}  // namespace

void bind_combo(QComboBox* combo, manager::ObservableText& text) {
    show_text(combo, text.get());
    if (combo->isEditable()) {
        QObject::connect(combo, &QComboBox::editTextChanged, combo, [&text](const QString& now) {
            if (text.get() != now) text.set(now);
        });
    }
    QObject::connect(combo, &QComboBox::textActivated, combo, [&text](const QString& now) {
        // In an editable combobox a choice has already been written through editTextChanged, so
        // this check avoids a second write.
        if (text.get() != now) text.set(now);
    });
    text.watch([combo](const QString& now) { show_text(combo, now); }, combo);
}

}  // namespace qv::gui
