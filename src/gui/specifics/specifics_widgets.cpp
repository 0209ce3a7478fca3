/*
 * Three helpers share the work here: a combobox that filters its own dropdown, a reusable tooltip
 * label and one style sheet for a whole window. The combobox keeps the full value list apart from
 * the items on show; each handled key release filters the full list again and refills the items
 * while holding on to the text. Enter and picks reach the owner's callbacks by separate routes,
 * the event filter and the activated signal.
 */
#include "gui/specifics/specifics_widgets.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>

#include "gui/base/dialog_compact.h"

namespace qv::gui {

// ---- the combobox ------------------------------------------------------------------

AutoCompleteCombobox::AutoCompleteCombobox(QWidget* parent, const QStringList& all_values, bool editable)
    : QComboBox(parent) {
    // Has to come first: lineEdit() is null until the box is editable.
    setEditable(editable);
    // Without this, Enter in an editable box could add the typed text to the list as a new item.
    setInsertPolicy(QComboBox::NoInsert);
    if (editable) {
        // The seller's text is never completed behind their back.
        setCompleter(nullptr);
        lineEdit()->installEventFilter(this);
    }
    // A pick-only box has no line edit, so its keys arrive at the box itself.
    installEventFilter(this);
    // activated fires only for a choice by the user, so refilling the list or calling set_text
    // never runs the pick callback.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) {
        if (m_on_pick) m_on_pick();
    });
    set_all_values(all_values);
}

// The list is shown whole even when text is already present; narrowing starts with the next key
// release.
void AutoCompleteCombobox::set_all_values(const QStringList& values) {
    _all_values = values;
    _apply_values(_all_values);
}

QStringList AutoCompleteCombobox::shown_values() const {
    QStringList out;
    for (int i = 0; i < count(); ++i) out << itemText(i);
    return out;
}

void AutoCompleteCombobox::_apply_values(const QStringList& values) {
    const QString text = currentText();
    const int cursor = lineEdit() ? lineEdit()->cursorPosition() : 0;
    // Refilling passes through several indexes and texts; listeners on the box must not take these
    // for edits.
    QSignalBlocker block(this);
    clear();
    addItems(values);
    if (isEditable()) {
        // Clearing wipes the edit text and adding items to an empty box selects the first one, so
        // the selection is dropped and the saved text and cursor are put back, in that order,
        // because setting the text moves the cursor.
        setCurrentIndex(-1);
        setEditText(text);
        lineEdit()->setCursorPosition(cursor);
    } else {
        // A text missing from the new list gives -1, which leaves nothing selected.
        setCurrentIndex(findText(text, Qt::MatchExactly));
    }
}

void AutoCompleteCombobox::set_text(const QString& text) {
    if (isEditable()) {
        setEditText(text);
        return;
    }
    // The exact match goes first so that values differing only in case stay distinct: with "red"
    // and "Red" listed, "Red" picks index 1, while "RED" falls through to index 0. No match clears
    // the selection.
    int at = findText(text, Qt::MatchExactly);
    if (at < 0) at = findText(text, Qt::MatchFixedString);  // ignoring case
    setCurrentIndex(at);
}

// Runs on release because the text then already contains the key. It filters the full list, not
// the shown one, so deleting widens it again: of Blue, Black and Red, "bla" leaves Black, and
// going back to "bl" brings Blue back.
void AutoCompleteCombobox::_on_key_release() {
    const QString text = currentText();
    if (text.isEmpty()) {
        _apply_values(_all_values);
        return;
    }
    const QString prefix = text.toLower();
    QStringList shown;
    for (const auto& v : _all_values) {
        if (v.toLower().startsWith(prefix)) shown << v;
    }
    _apply_values(shown);
}

bool AutoCompleteCombobox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this || watched == lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // While the list is open, Enter belongs to it and arrives as a pick. Otherwise the key
            // is consumed even with no callback set, so it does not travel on to the box or its
            // parents.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !view()->isVisible()) {
                if (m_on_enter) m_on_enter();
                return true;
            }
        } else if (event->type() == QEvent::KeyRelease) {
            // Once per key: the line edit's release also reaches the box.
            if (watched == lineEdit() || !isEditable()) _on_key_release();
        }
    }
    return QComboBox::eventFilter(watched, event);
}

// ---- the tooltip ---------------------------------------------------------------------

SpecTooltip::SpecTooltip(QWidget* widget, QString bg, QString fg)
    : m_widget(widget), m_bg(std::move(bg)), m_fg(std::move(fg)) {}

// Only hides: the label is a child of the widget, which deletes it. If the widget went first, the
// QPointer is already null.
SpecTooltip::~SpecTooltip() { hide(); }

void SpecTooltip::show(const QString& text, int x, int y) {
    if (text.isEmpty()) {
        hide();
        return;
    }
    if (!m_tip) {
        m_tip = new QLabel(m_widget, Qt::ToolTip | Qt::FramelessWindowHint);
        m_tip->setObjectName("qvSpecTooltip");
        // Showing the tip must not take the keyboard focus from the window being worked in.
        m_tip->setAttribute(Qt::WA_ShowWithoutActivating);
        m_tip->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_tip->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_tip->setStyleSheet(QString("QLabel { background: %1; color: %2; border: 1px solid %2; padding: 4px 6px;"
                                     " font-family: \"Segoe UI\"; font-size: 9pt; }")
                                 .arg(m_bg, m_fg));
    }
    // Pointer moves can repeat the same text, so the label is resized only when it changes.
    if (m_tip->text() != text) {
        m_tip->setText(text);
        m_tip->adjustSize();
    }
    m_tip->move(x + 12, y + 12);
    if (!m_tip->isVisible()) m_tip->show();
}

void SpecTooltip::hide() {
    // Kept for the next tip: the pointer crosses rows without a tip all the time.
    if (m_tip) m_tip->hide();
}

QLabel* SpecTooltip::tip() const { return m_tip && m_tip->isVisible() ? m_tip.data() : nullptr; }

// ---- styles and sizes ------------------------------------------------------------------

void _apply_styles(QWidget* window) {
    if (!window) return;
    // Built once, on the first call. The seven colours fill %1 to %7 in argument order, so a new
    // one belongs at the end, and a literal percent sign followed by a digit would be read as a
    // placeholder.
    static const QString sheet = QString(R"(
QWidget { background: %1; color: %4; font-family: "Segoe UI"; font-size: 10pt; }
QLabel { background: transparent; }
QLabel[qvStyle="H1.TLabel"] { color: %6; font-family: "Segoe UI Semibold"; font-size: 18pt; }
QLabel[qvStyle="Accent.TLabel"] { color: %6; }
QLabel[qvStyle="Muted.TLabel"] { color: %5; }
QPushButton { padding: 6px 10px; background: %2; color: %4; border: 1px solid %3; }
QPushButton:hover { background: %3; }
QPushButton[qvStyle="Accent.TButton"] { padding: 7px 12px; background: %6; color: #1c1c1c; border: 1px solid #c9a640; }
QPushButton[qvStyle="Accent.TButton"]:hover { background: #ffc94f; }
QComboBox { background: %2; color: %4; border: 1px solid %3; padding: 3px 6px; }
QComboBox QAbstractItemView { background: %2; color: %4; selection-background-color: %3; }
QLineEdit { background: %2; color: %4; border: 1px solid %3; padding: 3px; }
QLineEdit#qvCode { background: #FFFFFF; color: #000000; }
QTreeView[qvStyle="Spec.Treeview"] { background: %2; color: %4; border: 1px solid %3; outline: 0; }
QTreeView[qvStyle="Spec.Treeview"]::item { height: 22px; }
QTreeView[qvStyle="Spec.Treeview"]::item:selected { background: %3; }
QHeaderView::section { background: %3; color: %4; border: 0px; padding: 3px 6px; }
QFrame[qvStyle="Band.TFrame"] { background: %7; border: 1px solid #c9a640; }
QFrame[qvStyle="Band.TFrame"] QLabel { color: #0b2a30; }
QMenu { background: %2; color: %4; border: 1px solid %3; }
QMenu::item { padding: 5px 22px; }
QMenu::item:selected { background: %3; }
QMenu::separator { height: 1px; background: %3; margin: 3px 6px; }
QScrollBar:vertical { background: %1; width: 12px; }
QScrollBar::handle:vertical { background: %3; min-height: 24px; }
)")
                                     .arg(SURFACE, SURFACE_ELEV, SURFACE_HI, TEXT, MUTED, ACCENT, ACCENT_BG);
    // Replaces any sheet the window had and reaches its children too. The qvStyle selectors read a
    // dynamic property, so changing it on a widget already styled needs a repolish to show.
    window->setStyleSheet(sheet);
}

}  // namespace qv::gui
