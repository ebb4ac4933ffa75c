#include "overlays/RectClamping.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(RectClampingTest, MovesTheRectangleInsideWithoutResizingIt) {
    const ScreenRect frame{100, 50, 800, 600}; // right 900, bottom 650
    struct Case {
        const char* name;
        ScreenRect rect;
        ScreenRect expected;
    };
    const Case cases[] = {
        {"already inside", {200, 100, 300, 200}, {200, 100, 300, 200}},
        {"touching every edge", {100, 50, 800, 600}, {100, 50, 800, 600}},
        {"past the left and top", {40, -10, 300, 200}, {100, 50, 300, 200}},
        {"past the right and bottom", {700, 500, 300, 200}, {600, 450, 300, 200}},
        {"wider than the frame: starts at its left edge", {300, 100, 1000, 200}, {100, 100, 1000, 200}},
        {"taller than the frame: starts at its top edge", {200, 400, 300, 700}, {200, 50, 300, 700}},
        {"on another display entirely", {-2000, 3000, 300, 200}, {100, 450, 300, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clampedInside(c.rect, frame), c.expected);
    }
}

} // namespace
} // namespace talvora
