#pragma once
// Numbers behind the manager window's layout: how far a wheel turn scrolls
// the SELECTED ITEM side, when that side needs its scroll bar and where the
// two sashes start.

namespace qv::manager {

// Scroll units for a wheel delta: delta / 120 with the sign reversed and the
// fraction dropped (120 scrolls one unit up, -240 two down, 60 nothing).
inline int wheel_scroll_units(int delta) { return -delta / 120; }

// The scroll bar shows only when the content is more than 2 pixels taller
// than the visible area.
inline bool right_panel_needs_scrollbar(int content_height, int visible_height) {
    return content_height - visible_height > 2;
}

// Sash positions once the window is laid out: half the width, 45 % of the
// height; nothing (-1) while the area is 100 pixels or less.
inline int horizontal_sash(int width) { return width > 100 ? width / 2 : -1; }
inline int vertical_sash(int height) { return height > 100 ? height * 45 / 100 : -1; }

}  // namespace qv::manager
