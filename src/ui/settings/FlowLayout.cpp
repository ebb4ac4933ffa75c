#include "ui/settings/FlowLayout.h"

#include <algorithm>
#include <limits>

namespace talvora {

FlowLayoutResult flowLayout(const std::vector<FlowSize>& children, std::optional<double> availableWidth,
                            double spacing) {
    const double width = availableWidth.value_or(std::numeric_limits<double>::infinity());
    FlowLayoutResult result;
    result.positions.reserve(children.size());
    double x = 0, y = 0, rowHeight = 0;
    for (const auto& child : children) {
        if (x > 0 && x + child.width > width) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.positions.push_back({x, y});
        rowHeight = std::max(rowHeight, child.height);
        x += child.width + spacing;
    }
    result.size = {width, y + rowHeight};
    return result;
}

} // namespace talvora
