#include "ui/settings/FlowLayout.h"

#include <gtest/gtest.h>

#include <limits>

namespace talvora {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(FlowLayoutTest, PlacesAndWrapsChildren) {
    struct Case {
        const char* name;
        std::vector<FlowSize> children;
        std::optional<double> width;
        double spacing;
        FlowSize size;
        std::vector<FlowPoint> positions;
    };
    const Case cases[] = {
        {"no children", {}, 100, 6, {100, 0}, {}},
        {"no children, open width", {}, std::nullopt, 6, {kInfinity, 0}, {}},
        // The second child's right edge lands exactly on the width: it stays.
        {"exact fit", {{40, 10}, {54, 10}, {10, 10}}, 100, 6, {100, 26}, {{0, 0}, {46, 0}, {0, 16}}},
        {"one point over wraps", {{40, 10}, {55, 10}}, 100, 6, {100, 26}, {{0, 0}, {0, 16}}},
        {"wide child alone on its row", {{150, 12}}, 100, 4, {100, 12}, {{0, 0}}},
        {"wide child after another starts a row and overflows it",
         {{20, 10}, {150, 12}, {10, 10}},
         100,
         4,
         {100, 40},
         {{0, 0}, {0, 14}, {0, 30}}},
        // Rows share a top edge; the tallest child sets the row's height.
        {"tall child",
         {{30, 10}, {30, 30}, {30, 10}, {30, 8}},
         100,
         4,
         {100, 42},
         {{0, 0}, {34, 0}, {68, 0}, {0, 34}}},
        {"open width never wraps",
         {{500, 10}, {500, 20}},
         std::nullopt,
         4,
         {kInfinity, 20},
         {{0, 0}, {504, 0}}},
        {"zero spacing", {{50, 10}, {50, 10}, {1, 10}}, 100, 0, {100, 20}, {{0, 0}, {50, 0}, {0, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FlowLayoutResult result = flowLayout(c.children, c.width, c.spacing);
        EXPECT_EQ(result.size, c.size);
        EXPECT_EQ(result.positions, c.positions);
    }
}

} // namespace
} // namespace talvora
