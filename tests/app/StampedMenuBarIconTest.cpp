#include "app/StampedMenuBarIcon.h"
#include "app/AppName.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvora {
namespace {

// The five bars of an icon: the last five rectangles (the badge, when there is one, comes first so
// the bars cut holes into it under the even-odd rule).
std::vector<IconShape::RoundedRect> bars(const IconShape& icon) {
    return {icon.rects.end() - 5, icon.rects.end()};
}

TEST(StampedMenuBarIconTest, PlainIconIsFiveBarsOverFourteenPointsOfHeight) {
    IconShape icon = StampedMenuBarIcon::make(false);
    EXPECT_DOUBLE_EQ(icon.width, 18);
    EXPECT_DOUBLE_EQ(icon.height, 16);
    EXPECT_EQ(icon.accessibilityDescription, AppName::displayName());
    ASSERT_EQ(icon.rects.size(), 5u);
    const double expectedHeights[] = {0.44 * 14, 0.71 * 14, 14, 0.71 * 14, 0.44 * 14};
    const double expectedX[] = {2.4, 5.3, 8.2, 11.1, 14.0};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto& bar = icon.rects[i];
        EXPECT_NEAR(bar.x, expectedX[i], 1e-9);
        EXPECT_DOUBLE_EQ(bar.width, 1.6);
        EXPECT_NEAR(bar.height, expectedHeights[i], 1e-9);
        // Vertically centred on the middle of the icon.
        EXPECT_NEAR(bar.y + bar.height / 2, 8, 1e-9);
        EXPECT_DOUBLE_EQ(bar.radius, 0.8);
    }
    // The group of bars is centred horizontally: 13.2 points wide around x = 9.
    EXPECT_NEAR(icon.rects[0].x + (icon.rects[4].x + 1.6 - icon.rects[0].x) / 2, 9, 1e-9);
    EXPECT_NEAR(icon.rects[4].x + 1.6 - icon.rects[0].x, 13.2, 1e-9);
}

TEST(StampedMenuBarIconTest, BoxedIconIsABadgeWithShorterBarsInsideIt) {
    IconShape boxed = StampedMenuBarIcon::make(true);
    IconShape plain = StampedMenuBarIcon::make(false);
    ASSERT_EQ(boxed.rects.size(), 6u);
    const auto& badge = boxed.rects.front();
    EXPECT_DOUBLE_EQ(badge.x, 0);
    EXPECT_DOUBLE_EQ(badge.y, 0);
    EXPECT_DOUBLE_EQ(badge.width, 18);
    EXPECT_DOUBLE_EQ(badge.height, 16);
    EXPECT_DOUBLE_EQ(badge.radius, 3);

    auto boxedBars = bars(boxed);
    auto plainBars = bars(plain);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Inset 6 instead of 2: the usable height is 10 instead of 14.
        EXPECT_NEAR(boxedBars[i].height, StampedMenuBarIcon::kHeights[i] * 10, 1e-9);
        EXPECT_LT(boxedBars[i].height, plainBars[i].height);
        EXPECT_DOUBLE_EQ(boxedBars[i].x, plainBars[i].x);
        // Every bar lies strictly inside the badge, so it shows as a hole.
        EXPECT_GT(boxedBars[i].x, badge.x);
        EXPECT_LT(boxedBars[i].x + boxedBars[i].width, badge.x + badge.width);
        EXPECT_GT(boxedBars[i].y, badge.y);
        EXPECT_LT(boxedBars[i].y + boxedBars[i].height, badge.y + badge.height);
    }
    EXPECT_NEAR(boxedBars[2].height, 10, 1e-9);
    EXPECT_NEAR(plainBars[2].height, 14, 1e-9);
}

TEST(StampedMenuBarIconTest, CachedImagesAreTheTwoVariantsAndStayTheSameObject) {
    EXPECT_EQ(StampedMenuBarIcon::templateImage().rects.size(), 5u);
    EXPECT_EQ(StampedMenuBarIcon::stampedTemplateImage().rects.size(), 6u);
    EXPECT_EQ(&StampedMenuBarIcon::templateImage(), &StampedMenuBarIcon::templateImage());
    EXPECT_EQ(&StampedMenuBarIcon::stampedTemplateImage(), &StampedMenuBarIcon::stampedTemplateImage());
}

} // namespace
} // namespace talvora
