/*
 * Builds the manager window's style sheet, and the buttons and tables that take their look from
 * it. A widget carries a style name, given through set_style, and the sheet's qvStyle selectors
 * match on that name, so it must be spelled alike in both places. The colours are filled in once,
 * while the row height for short screens is added on request. The widgets made here belong to the
 * parent passed in.
 */
#include "gui/manager/manager_look.h"

#include <QColor>
#include <QPushButton>
#include <QTreeWidget>

#include "base/colours.h"
#include "manager/layout_rules.h"

namespace qv::gui {

// A style name without a qvStyle rule in the sheet raises no error: the button just keeps the
// plain QPushButton colours.
QPushButton* manager_button(QWidget* parent, const QString& text, const char* style) {
    auto* b = new QPushButton(text, parent);
    set_style(b, style);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QString manager_style_sheet(bool compact) {
    // Built on the first call and kept for later ones. The first arg() call fills %1 to %9 in the
    // order of its arguments, and the second fills the markers left, %10 to %12, so UI_ROW_BG_ALT
    // lands in %10, the alternate row colour. A colour put in the middle shifts the numbers after
    // it. The tick's address goes in last through its own @TICK@ mark, so a percent sign in it is
    // not taken for a marker.
    static const QString sheet =
        QString(R"(
QWidget { background: %1; color: %4; font-family: "Segoe UI"; font-size: 10pt; }
QFrame[qvStyle="Top.TFrame"] { background: %1; }
QFrame[qvStyle="Elev.TFrame"] { background: %2; }
QLabel { background: transparent; }
QLabel[qvStyle="H1.TLabel"] { color: %6; font-family: "Segoe UI Semibold"; font-size: 16pt; }
QLabel[qvStyle="Muted.TLabel"] { color: %5; }
QLabel[qvStyle="Flash.TLabel"] { color: #FFFFFF; font-size: 9pt; font-weight: bold; }
QLabel[qvStyle="ModeRed.TLabel"] { color: %7; font-family: "Segoe UI Semibold"; font-size: 16pt; }
QLabel[qvStyle="Side.TLabel"] { color: %6; font-family: "Segoe UI Semibold"; font-size: 13pt; font-weight: bold; }
QLabel[qvStyle="Brand.TLabel"] { color: %5; font-family: "Segoe UI Semibold"; font-size: 11pt; }
QLabel#qvSiteBadge { background: #3665F3; color: #FFFFFF; font-family: "Segoe UI Semibold"; font-size: 13pt;
    padding: 4px 12px; }
QLabel#qvReviseBanner { background: #C76A47; color: #FFFFFF; padding: 2px 8px; }
QPushButton { background: %2; color: %4; border: 0px; padding: 7px 12px; }
QPushButton:hover, QPushButton:pressed { background: %3; }
QPushButton:disabled { color: %5; }
QPushButton[qvStyle="Ghost.TButton"] { background: %2; color: %4; border: 0px; padding: 7px 12px; }
QPushButton[qvStyle="Ghost.TButton"]:hover, QPushButton[qvStyle="Ghost.TButton"]:pressed { background: %3; }
QPushButton[qvStyle="Ghost.TButton"]:disabled { color: %5; }
QPushButton[qvStyle="Start.TButton"], QPushButton[qvStyle="Accent.TButton"] { background: %6; color: #1F2A32;
    border: 0px; padding: 7px 12px; font-weight: normal; }
QPushButton[qvStyle="Start.TButton"]:hover, QPushButton[qvStyle="Accent.TButton"]:hover,
QPushButton[qvStyle="Start.TButton"]:pressed, QPushButton[qvStyle="Accent.TButton"]:pressed { background: #E6AF0D; }
QPushButton[qvStyle="Start.TButton"]:disabled, QPushButton[qvStyle="Accent.TButton"]:disabled { color: #6E7B84; }
QPushButton[qvStyle="Blue.TButton"] { background: #1B6F88; color: #FFFFFF; border: 0px; padding: 6px 10px; }
QPushButton[qvStyle="Blue.TButton"]:hover, QPushButton[qvStyle="Blue.TButton"]:pressed { background: #155a6e; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox { color: #0E2230; background: #FFFFFF; }
QComboBox { color: #0E2230; background: #FFFFFF; }
QComboBox QAbstractItemView { color: #0E2230; background: #FFFFFF; }
QCheckBox { background: transparent; }
QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid %5; background: #FFFFFF; }
QCheckBox::indicator:checked { background: %6; image: @TICK@; }
QTabWidget::pane { background: %1; border: 0px; }
QTabBar::tab { background: %2; color: %4; padding: 7px 12px; }
QTabBar::tab:selected, QTabBar::tab:hover { background: %3; }
QScrollArea { background: %1; border: 0px; }
QTreeView[qvStyle="List.Treeview"], QTreeView[qvStyle="LocalThumbs.Treeview"] { background: %8; color: %9;
    alternate-background-color: %10; selection-background-color: %11; selection-color: %9; border: 0px; }
QTreeView[qvStyle="List.Treeview"]::item { height: 34px; }
QTreeView[qvStyle="LocalThumbs.Treeview"]::item { height: 68px; }
QTreeView[qvStyle="List.Treeview"] QHeaderView::section,
QTreeView[qvStyle="LocalThumbs.Treeview"] QHeaderView::section { background: %12; color: %9; font-weight: bold;
    border: 0px; padding: 4px 6px; }
QScrollBar:vertical { background: %1; width: 12px; margin: 0px; border: 0px; }
QScrollBar::handle:vertical { background: %3; min-height: 24px; }
QScrollBar:horizontal { background: %1; height: 12px; margin: 0px; border: 0px; }
QScrollBar::handle:horizontal { background: %3; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QProgressBar { background: %2; border: 0px; color: %4; max-height: 8px; }
QProgressBar::chunk { background: %6; }
QMenu { background: %2; color: %4; }
QMenu::item:selected { background: %3; }
)")
            // The mode's red as the shade of it that reads on the surface.
            .arg(SURFACE, SURFACE_ELEV, SURFACE_HI, TEXT, MUTED, ACCENT,
                 readable_on(QColor(EBAY_RED), QColor(SURFACE), kReadableText).name(), UI_ROW_BG, UI_SOFT_BUTTON_TEXT)
            .arg(UI_ROW_BG_ALT, UI_ROW_SELECTED, UI_ROW_HEAD)
            .replace("@TICK@", CHECK_TICK_URL);
    // The extra rule has the same selector as the 68px rule in the sheet. Of two equally specific
    // rules the later one wins, so it must come after the sheet, not before it.
    if (!compact) return sheet;
    // Smaller thumbnails on a short screen, so the lists show rows enough.
    return sheet + QString("QTreeView[qvStyle=\"LocalThumbs.Treeview\"]::item { height: %1px; }\n")
                       .arg(manager::thumb_row_height(true));
}

// The table starts with one column and a hidden header; a caller that wants headings sets the
// columns and shows the header itself, as the online tab does. The style also decides the row
// height: 34px for List.Treeview, 68px for LocalThumbs.Treeview in the full layout.
QTreeWidget* make_list_tree(QWidget* parent, const QString& object_name, const QString& accessible_name,
                            const QString& style) {
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(object_name);
    tree->setAccessibleName(accessible_name);
    set_style(tree, style);
    tree->setRootIsDecorated(false);
    // The second colour is the sheet's alternate-background-color; a caller that paints its own
    // row backgrounds turns this off.
    tree->setAlternatingRowColors(true);
    tree->setHeaderHidden(true);
    return tree;
}

}  // namespace qv::gui
