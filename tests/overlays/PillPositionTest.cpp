#include "overlays/PillPosition.h"

#include "foundation/SettingsStore.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(PillPositionTest, StoredNamesRoundTripAndUnknownOnesAreRejected) {
    for (PillPosition position : kPillPositions) EXPECT_EQ(pillPositionFromRaw(rawValue(position)), position);
    EXPECT_EQ(rawValue(PillPosition::BottomRight), "bottomRight");
    EXPECT_EQ(rawValue(PillPosition::Center), "center");
    for (const char* raw : {"", "Bottom", "bottom ", "middle", "top_left"}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(pillPositionFromRaw(raw).has_value());
    }
}

TEST(PillPositionTest, CurrentIsTheStoredAnchorOrTheBottomCentre) {
    SettingsStore defaults;
    EXPECT_EQ(currentPillPosition(defaults), PillPosition::Bottom);
    defaults.set(kPillPositionStorageKey, "topLeft");
    EXPECT_EQ(currentPillPosition(defaults), PillPosition::TopLeft);
    defaults.set(kPillPositionStorageKey, "upperLeft");
    EXPECT_EQ(currentPillPosition(defaults), PillPosition::Bottom);
    defaults.set(kPillPositionStorageKey, 3);
    EXPECT_EQ(currentPillPosition(defaults), PillPosition::Bottom);
}

TEST(PillPositionTest, AnchorsPlaceTheRectangleAtTheMarginOrCentred) {
    // A display whose visible area does not start at the origin (a second display below a top bar).
    const ScreenRect frame{1920, 30, 1000, 600};
    struct Case {
        PillPosition position;
        double x, y;
    };
    // 380 × 200 with a margin of 26: left 1946, centre 2230, right 2514; top 56, middle 230, bottom 404.
    const Case cases[] = {
        {PillPosition::TopLeft, 1946, 56},      {PillPosition::Top, 2230, 56},
        {PillPosition::TopRight, 2514, 56},     {PillPosition::Left, 1946, 230},
        {PillPosition::Center, 2230, 230},      {PillPosition::Right, 2514, 230},
        {PillPosition::BottomLeft, 1946, 404},  {PillPosition::Bottom, 2230, 404},
        {PillPosition::BottomRight, 2514, 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.position)));
        EXPECT_EQ(anchoredRect(c.position, 380, 200, 26, frame), (ScreenRect{c.x, c.y, 380, 200}));
    }
}

TEST(PillPositionTest, AnAnchoredRectangleIsMovedBackInsideASmallFrame) {
    const ScreenRect frame{0, 0, 400, 150};
    // The margins do not fit: anchored at the bottom right it would cross the left and top edges,
    // anchored at the top left the right and bottom ones. It stays inside instead.
    EXPECT_EQ(anchoredRect(PillPosition::BottomRight, 380, 140, 26, frame), (ScreenRect{0, 0, 380, 140}));
    EXPECT_EQ(anchoredRect(PillPosition::TopLeft, 380, 140, 26, frame), (ScreenRect{20, 10, 380, 140}));
    // Taller than the frame: it keeps its size and starts at the top.
    EXPECT_EQ(anchoredRect(PillPosition::Bottom, 380, 320, 26, frame), (ScreenRect{10, 0, 380, 320}));
}

} // namespace
} // namespace talvora
