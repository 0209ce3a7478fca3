#pragma once
// Numbers behind the manager window's layout: which of its two arrangements
// a screen gets, how high the rows of its lists are, how far a wheel turn
// scrolls the SELECTED ITEM side, when that side needs its scroll bar and
// where the two sashes stand, how wide the columns of a list are and when
// the selected item's title stays pinned above that side.

#include <vector>

namespace qv::manager {

// A screen at least this many pixels high keeps the roomy arrangement: the
// full header with the logo and the tagline, thumbnail rows of 68 pixels and
// the footer cards under the bucket. Every shorter screen (each laptop, a
// 1920 x 1080 desktop) gets the compact one, where those sizes would leave
// the lists a row or two: a one-line header, rows with smaller thumbnails,
// the footer cards beside the bucket and the notes folded into the buttons'
// tips.
inline constexpr int kRoomyScreenHeight = 1400;
inline bool compact_layout(int screen_height) { return screen_height < kRoomyScreenHeight; }
// A compact window on a screen narrower than this (every laptop) gives the
// line of the listings cache a row of its own under the refresh button: its
// half of the window leaves the line too little room beside the buttons to
// say what stands in the way of a whole list. A wider screen keeps it beside
// them, and the lists keep that row.
inline constexpr int kCacheLineBesideButtonsFrom = 1600;
inline bool cache_line_own_row(bool compact, int screen_width) {
    return compact && screen_width < kCacheLineBesideButtonsFrom;
}

// Row heights of the lists: the thumbnail lists ("From eBay", "From folder")
// and the bucket; the thumbnails inside the rows.
inline int thumb_row_height(bool compact) { return compact ? 40 : 68; }
inline int thumb_icon_size(bool compact) { return compact ? 36 : 60; }
inline constexpr int kListRowHeight = 34;

// Scroll units for a wheel delta: delta / 120 with the sign reversed and the
// fraction dropped (120 scrolls one unit up, -240 two down, 60 nothing).
inline int wheel_scroll_units(int delta) { return -delta / 120; }

// The scroll bar shows only when the content is more than 2 pixels taller
// than the visible area.
inline bool right_panel_needs_scrollbar(int content_height, int visible_height) {
    return content_height - visible_height > 2;
}

// The left sash once the window is laid out: half the width; nothing (-1)
// while the area is 100 pixels or less.
inline int horizontal_sash(int width) { return width > 100 ? width / 2 : -1; }

// What one of the two areas above each other needs: `fixed` pixels besides
// its list's rows, `row` pixels per row, and never less than `floor` (the
// area's own minimum, or what must stay in sight in it).
struct PaneNeed {
    int fixed = 0;
    int row = 1;
    int floor = 0;
};

// The height of the upper area (tabs and SELECTED ITEM) over the bucket, for
// the height of both together: 45 % of it where that leaves both lists
// `wanted_rows` whole rows and each area its floor; otherwise the split that
// gives both lists the same number of whole rows, as many as fit, with what
// is left over shared 45 : 55. Nothing (-1) while the height is 100 pixels
// or less.
int vertical_sash(int height, const PaneNeed& top, const PaneNeed& bottom, int wanted_rows = 10);

// One column of a list whose widths follow the list's width.
struct FitColumn {
    int width = 0;        // what it gets where there is room
    int minimum = 0;      // the least it gives way to
    int whole = 0;        // its widest text that is never cut (a price); 0: the text may end in "…"
    bool grows = false;   // takes the room the others leave (the title)
    int floor = 0;        // how far below its minimum it goes when nothing else gives (0: not)
};

// The widths of a list's columns for a list `room` pixels wide. The first
// `in_view` columns are the ones the seller checks: where they would run past
// the right edge, the growing column gives way first, then the others from
// the left, each down to its minimum and no column below its whole text; then
// the others down to their floors, and last the growing column down to its
// own; past that the columns stay as they are and the list scrolls. Where
// there is room, the growing column takes all the others leave.
std::vector<int> fit_columns(const std::vector<FitColumn>& columns, int room, int in_view);

// The selected item's title pins to the top of the SELECTED ITEM side once
// the side is scrolled past the title's top (`title_top` pixels down it), so
// the seller always sees which item they are working on.
inline bool title_pinned(int scrolled, int title_top) { return title_top >= 0 && scrolled > title_top; }

}  // namespace qv::manager
