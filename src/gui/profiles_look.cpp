/*
 * Gives the windows of this module a common look and a common way to their settings. _apply_styles
 * puts one stylesheet on a root widget, and its rules pick child widgets by type or by the qvLook
 * property that set_look writes. _load_cfg and update_cfg use the same settings pair, and
 * report_save_failure is the message for a write that did not succeed.
 */
#include "gui/profiles_look.h"

#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

#include "gui/dialog_compact.h"
#include "utils/config.h"

namespace qv::gui::mapper {

// Stores the name that selectors such as QLabel[qvLook="H1.TLabel"] compare with. Qt does not
// check property selectors again when a property changes, so the widget is unpolished and
// polished; otherwise a name set after the sheet would have no visible effect. A name without a
// rule leaves the widget with the plain rules of its type.
void set_look(QWidget* widget, const QString& name) {
    if (!widget) return;
    widget->setProperty("qvLook", name);
    if (widget->style()) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
}

// Built on the first call and reused from then on. Rules that name a qvLook value are more
// specific than those for the bare type, so the bare ones serve as defaults.
QString styles_sheet() {
    // The sheet also overrides every rule the start window's sheet gives to
    // its child windows, so this module keeps its own look when opened from it.
    static const QString sheet = QString(R"(
QWidget { background: %1; color: %8; }
QFrame[qvLook="Pane.TFrame"], QFrame[qvLook="Elev.TFrame"], QGroupBox { background: %2; }
QFrame[qvLook="Top.TFrame"] { background: %1; }
QLabel { background: transparent; color: %8; }
QLabel[qvLook="H1.TLabel"] { color: %6; font-family: "Segoe UI Semibold"; font-size: 22pt; font-weight: 600; }
QLabel[qvLook="H2.TLabel"] { color: %6; font-family: "Segoe UI Semibold"; font-size: 14pt; font-weight: 600; }
QLabel[qvLook="Muted.TLabel"], QLabel[qvLook="MutedPane.TLabel"] { color: %9; }
QLabel[qvLook="Tip.TLabel"] { color: %9; font-family: Consolas, monospace; font-size: 10pt; }
QLabel[qvLook="Field.TLabel"] { color: %9; font-family: "Segoe UI"; font-size: 9pt; }
QPushButton { background: #196D84; color: %8; border: 1px solid #2B7D93; border-radius: 3px; padding: 5px 12px; }
QPushButton:hover { background: #2B7D93; }
QPushButton:pressed { background: #0d5a6e; }
QPushButton:disabled { color: #7FA7B2; background: #11505f; border-color: #11505f; }
QPushButton[qvLook="Accent.TButton"] { background: %6; color: #0d2a31; border: 1px solid #8a6d00; padding: 6px 12px; font-weight: bold; }
QPushButton[qvLook="Accent.TButton"]:hover { background: #ffd152; }
QPushButton[qvLook="Accent.TButton"]:pressed { background: #ffc42e; border-style: inset; }
QPushButton[qvLook="Accent.TButton"]:focus { border: 1px solid #f6d87a; }
QLineEdit, QComboBox, QTextEdit, QPlainTextEdit, QSpinBox { background: #FFFFFF; color: %10; border: 1px solid #8FB3BE; padding: 3px; selection-background-color: #2B7D93; selection-color: #FFFFFF; }
QComboBox QAbstractItemView { background: #FFFFFF; color: %10; selection-background-color: #2B7D93; selection-color: #FFFFFF; }
QComboBox:disabled, QLineEdit:disabled { background: #D8E4E8; color: #555555; }
QCheckBox, QRadioButton { background: transparent; color: %8; }
QTreeWidget, QTreeView, QListWidget { background: %3; color: %8; border: 1px solid #0b3f4c; alternate-background-color: %3; }
QTreeView::item { height: 24px; }
QTreeView::item:selected, QListWidget::item:selected { background: #2B7D93; color: #FFFFFF; }
QHeaderView::section { background: #082b35; color: %6; border: 0px; padding: 4px 6px; font-weight: bold; }
QScrollArea { background: %1; border: 0px; }
QSplitter::handle { background: #0b4656; border: 1px groove #1b7088; }
QMenu { background: %2; color: %8; border: 1px solid #2B7D93; }
QMenu::item { padding: 5px 22px; }
QMenu::item:selected { background: #2B7D93; }
QMenu::separator { height: 1px; background: #2B7D93; margin: 3px 6px; }
QToolTip { background: %7; color: #0b2a30; border: 1px solid #c9a640; }
QScrollBar { background: %2; }
)")
                                     .arg(SURFACE, PANE_BG, TABLE_BG, SECTION_BG, SECTION_ORANGE, ACCENT, ACCENT_BG,
                                          TEXT, MUTED, TEXT_FG);
    return sheet;
}

// Replaces the root's own sheet as a whole, so a caller with extra rules must append them
// afterwards. Child widgets are covered through the root.
void _apply_styles(QWidget* root) {
    if (!root) return;
    root->setStyleSheet(styles_sheet());
}

// Returns null if the image cannot be loaded, so callers must check. The label belongs to
// container, but adding it to a layout is left to the caller. The sizes are limits: an image of
// 200 by 100 with limits 120 and 86 becomes 120 by 60.
QLabel* _place_logo(QWidget* container, int w, int h) {
    QPixmap pm;
    if (!pm.load(resource_path("logo2.png")) || pm.isNull()) return nullptr;
    auto* label = new QLabel(container);
    label->setObjectName("qvLogo");
    label->setPixmap(pm.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

Record _load_cfg() { return settings::load(settings::Pair::CategoryMapping); }

// fn has to change the record it is handed; edits to a copy from _load_cfg are not written by this
// call. The result must be checked, as nothing is shown here on failure.
bool update_cfg(const std::function<void(Record&)>& fn) {
    return settings::update(fn, settings::Pair::CategoryMapping);
}

// Returns only once the message is dismissed, and events keep running meanwhile, so the caller's
// state should be consistent before the call.
void report_save_failure(QWidget* parent) {
    QMessageBox::warning(parent, "Settings not saved",
                         "Your change could not be written to the settings file, so it was not saved.\n"
                         "Close other programs that may be using the file and try again.");
}

}  // namespace qv::gui::mapper
