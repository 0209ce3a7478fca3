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
    for (int rows = height / std::max(1, top.row + bottom.row) + 1; rows >= 0; --rows) {
        const int upper = std::max(top.floor, top.fixed + rows * top.row);
        const int lower = std::max(bottom.floor, bottom.fixed + rows * bottom.row);
        if (upper + lower <= height) return upper + (height - upper - lower) * 45 / 100;
    }
    // Not even the two floors fit: the bucket keeps its buttons whole.
    return std::max(0, std::min(std::max(usual, top.floor), height - bottom.floor));
}

}  // namespace qv::manager
