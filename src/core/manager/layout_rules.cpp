/*
 * Turns plain pixel numbers into a sash position and column widths, keeping no state between
 * calls. The sash takes a fixed share of the height if that suffices, and otherwise comes from a
 * search over row counts. Column widths start full and shrink in ordered passes that draw on one
 * running excess.
 */
#include "manager/layout_rules.h"

#include <algorithm>

namespace qv::manager {

int vertical_sash(int height, const PaneNeed& top, const PaneNeed& bottom, int wanted_rows) {
    if (height <= 100) return -1;
    const auto rows_in = [](int area, const PaneNeed& need) { return (area - need.fixed) / std::max(1, need.row); };
    const int usual = height * 45 / 100;
    if (usual >= top.floor && height - usual >= bottom.floor && rows_in(usual, top) >= wanted_rows &&
        rows_in(height - usual, bottom) >= wanted_rows)
        return usual;
    // Counts down, so the first fit has the most rows. With height 600, top {200, 40, 240} and
    // bottom {80, 34, 150}, it starts at 9; 5 rows need 650, 4 need 576, and the spare 24 adds 10
    // to 360, giving 370.
    for (int rows = height / std::max(1, top.row + bottom.row) + 1; rows >= 0; --rows) {
        const int upper = std::max(top.floor, top.fixed + rows * top.row);
        const int lower = std::max(bottom.floor, bottom.fixed + rows * bottom.row);
        if (upper + lower <= height) return upper + (height - upper - lower) * 45 / 100;
    }
    // Not even the two floors fit: the bucket keeps its buttons whole.
    return std::max(0, std::min(std::max(usual, top.floor), height - bottom.floor));
}

std::vector<int> fit_columns(const std::vector<FitColumn>& columns, int room, int in_view) {
    const int n = static_cast<int>(columns.size());
    in_view = std::clamp(in_view, 0, n);
    std::vector<int> widths(n), least(n);
    for (int i = 0; i < n; ++i) {
        const FitColumn& c = columns[i];
        least[i] = std::max(c.minimum, c.whole);
        widths[i] = std::max(c.width, least[i]);
    }
    // Above zero, the pixels still to be taken away; below zero, spare room.
    int over = -room;
    for (int i = 0; i < in_view; ++i) over += widths[i];
    const auto give_way = [&](int i, int down_to) {
        // Also keeps the clamp's upper bound from falling below its lower one, which std::clamp
        // does not allow.
        if (over <= 0) return;
        const int give = std::clamp(widths[i] - down_to, 0, over);
        widths[i] -= give;
        over -= give;
    };
    const auto floor_of = [&](int i) { return std::max(columns[i].floor, columns[i].whole); };
    // The growing column first, then the rest from the left; then the rest
    // below their minimums, the growing column last.
    for (int i = 0; i < in_view; ++i)
        if (columns[i].grows) give_way(i, least[i]);
    for (int i = 0; i < in_view; ++i)
        if (!columns[i].grows) give_way(i, least[i]);
    for (int i = 0; i < in_view; ++i)
        if (!columns[i].grows && columns[i].floor > 0) give_way(i, floor_of(i));
    for (int i = 0; i < in_view; ++i)
        if (columns[i].grows && columns[i].floor > 0) give_way(i, floor_of(i));
    int others = 0;
    // Columns past in_view count here too, so they can use up the spare room; the max below then
    // leaves the growing column's width unchanged.
    for (int i = 0; i < n; ++i)
        if (!columns[i].grows) others += widths[i];
    for (int i = 0; i < n; ++i)
        if (columns[i].grows && over < 0) widths[i] = std::max(widths[i], room - others);
    return widths;
}

}  // namespace qv::manager
