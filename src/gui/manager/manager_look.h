#pragma once
// The listings manager's look: its palette beyond the start window's base
// colours, and the named styles every part of the window uses. Widgets pick a
// style with set_style(widget, "Ghost.TButton") (gui/base/dialog_compact.h).

#include <QString>

#include "gui/base/dialog_compact.h"

class QPushButton;
class QTreeWidget;
class QWidget;

namespace qv::gui {

inline constexpr const char* EBAY_RED = "#E53238";
inline constexpr const char* UI_ACCENT = "#6F8FC6";
inline constexpr const char* UI_ACCENT_HI = "#88A6D6";
inline constexpr const char* UI_SOFT_BUTTON_TEXT = "#22323B";
inline constexpr const char* UI_ROW_BG = "#E8E9EB";
inline constexpr const char* UI_ROW_BG_ALT = "#DDE0E4";
inline constexpr const char* UI_ROW_HEAD = "#D1D6DC";
inline constexpr const char* UI_ROW_SELECTED = "#C3D0E4";
inline constexpr const char* UI_PANEL_BORDER = "#7E98C6";
inline constexpr const char* UI_PANEL_ACCENT = "#90A9D0";
inline constexpr const char* UI_CARD_TITLE = "#104B5B";

// The file chooser's filter wherever the seller picks photos in the window.
inline constexpr const char* IMAGE_FILE_FILTER =
    "Images (*.jpg *.jpeg *.png *.gif *.tif *.tiff *.bmp *.webp);;All files (*.*)";
// How far the pointer moves before a press becomes a drag of photos.
inline constexpr int DRAG_THRESHOLD_PX = 8;

// The manager's style sheet: Top/Elev frames, H1/Muted/Flash/ModeRed labels,
// Ghost/Start/Accent/Blue buttons, white entries and comboboxes, the notebook
// tabs and the List/LocalThumbs tables; `compact` gives the thumbnail lists
// the short screen's rows.
QString manager_style_sheet(bool compact = false);

// A push button of the window in one of its styles, with the pointing hand.
QPushButton* manager_button(QWidget* parent, const QString& text, const char* style);

// An empty table of the window in one of its table styles ("List.Treeview",
// "LocalThumbs.Treeview"): flat rows, alternating colours, a spoken name.
QTreeWidget* make_list_tree(QWidget* parent, const QString& object_name, const QString& accessible_name,
                            const QString& style);

}  // namespace qv::gui
