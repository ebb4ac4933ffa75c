#pragma once

#include <optional>
#include <vector>

namespace talvora {

struct FlowSize {
    double width = 0;
    double height = 0;
    bool operator==(const FlowSize&) const = default;
};

struct FlowPoint {
    double x = 0;
    double y = 0;
    bool operator==(const FlowPoint&) const = default;
};

struct FlowLayoutResult {
    // The offered width (infinity when none was offered) by the height of the rows.
    FlowSize size;
    // Top-leading corner of each child, in order.
    std::vector<FlowPoint> positions;
};

// Lays children of the given sizes out left to right, wrapping onto a new row when the next one would
// end past `availableWidth` (nothing: unbounded). The first child of a row never wraps, so a child wider
// than the width overflows its row alone. Rows share their top edge and are `spacing` apart; children on
// a row are `spacing` apart.
FlowLayoutResult flowLayout(const std::vector<FlowSize>& children, std::optional<double> availableWidth,
                            double spacing);

} // namespace talvora
