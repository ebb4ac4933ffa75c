#include "overlays/OverlayScreen.h"

#include "foundation/SettingsStore.h"
#include "platform/fake/FakeScreens.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace talvora {
namespace {

// Three displays side by side; the key window, when there is one, is on the one given.
std::vector<ScreenInfo> displays(std::optional<std::int64_t> keyWindowOn) {
    std::vector<ScreenInfo> list{FakeScreens::make(11, 0, 0, 1920, 1080),
                                 FakeScreens::make(22, 1920, 0, 1440, 900),
                                 FakeScreens::make(33, 3360, 0, 2560, 1440)};
    for (auto& s : list) s.holdsKeyWindow = keyWindowOn && s.displayNumber == *keyWindowOn;
    return list;
}

TEST(OverlayScreenTest, TheSettingChoosesTheDisplay) {
    struct Case {
        const char* name;
        std::int64_t setting;
        std::optional<std::int64_t> keyWindowOn;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"follows the key window", 0, 22, 22},
        {"no key window: the first display", 0, std::nullopt, 11},
        {"-1 is the first display even with a key window elsewhere", -1, 33, 11},
        {"a display by its number", 33, 22, 33},
        {"a display that is gone: the first", 44, 22, 11},
        {"another negative number is an unknown display, not the key window", -2, 22, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = OverlayScreen::target(displays(c.keyWindowOn), c.setting);
        ASSERT_TRUE(screen.has_value());
        EXPECT_EQ(screen->displayNumber, c.expected);
    }
}

TEST(OverlayScreenTest, NoDisplayGivesNothingWhateverTheSetting) {
    for (std::int64_t setting : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{22}})
        EXPECT_FALSE(OverlayScreen::target({}, setting).has_value());
}

TEST(OverlayScreenTest, ReadsTheStoredSettingAndTreatsAValueOfAnotherTypeAsAbsent) {
    FakeScreens screens;
    screens.list = displays(33);
    SettingsStore defaults;
    EXPECT_EQ(OverlayScreen::target(screens, defaults)->displayNumber, 33) << "absent: follow the key window";
    defaults.set(OverlayScreen::displayIDStorageKey, 22);
    EXPECT_EQ(OverlayScreen::target(screens, defaults)->displayNumber, 22);
    defaults.set(OverlayScreen::displayIDStorageKey, -1);
    EXPECT_EQ(OverlayScreen::target(screens, defaults)->displayNumber, 11);
    defaults.set(OverlayScreen::displayIDStorageKey, "22");
    EXPECT_EQ(OverlayScreen::target(screens, defaults)->displayNumber, 33);
}

TEST(OverlayScreenTest, ClampMovesARectangleBackWithoutResizingIt) {
    const ScreenRect frame{0, 0, 1440, 900};
    EXPECT_EQ(OverlayScreen::clamp({-40, 400, 100, 28}, frame), (ScreenRect{0, 400, 100, 28}));
    EXPECT_EQ(OverlayScreen::clamp({1400, 400, 100, 28}, frame), (ScreenRect{1340, 400, 100, 28}));
    EXPECT_EQ(OverlayScreen::clamp({300, 400, 2000, 28}, frame), (ScreenRect{0, 400, 2000, 28}));
}

TEST(OverlayScreenTest, TheTopEdgeTellsACameraHousingOnlyWhenTheDisplayDescribesOne) {
    // A 1512-wide display with a 37-high top band.
    ScreenInfo plain = FakeScreens::make(1, 0, 0, 1512, 982, 37);
    ScreenInfo housing = plain;
    housing.safeAreaTopInset = 38;
    housing.auxiliaryTopLeftArea = ScreenRect{0, 0, 660, 38};
    housing.auxiliaryTopRightArea = ScreenRect{852, 0, 660, 38};
    ScreenInfo insetOnly = housing;
    insetOnly.auxiliaryTopRightArea.reset();
    ScreenInfo noBand = FakeScreens::make(2, 0, 0, 1920, 1080);
    // A visible frame reaching above the display (a misreported panel) is no band at all.
    ScreenInfo oddBand = noBand;
    oddBand.visibleFrame.y = -10;

    struct Case {
        const char* name;
        ScreenInfo screen;
        bool hasNotch;
        double menuBarHeight, notchWidth;
    };
    const Case cases[] = {
        {"no housing (every display here): the desktop's top band", plain, false, 37, 0},
        {"a housing with both side areas: its width", housing, true, 38, 192},
        {"a housing whose sides are not known: no width", insetOnly, true, 38, 0},
        {"no housing, no top panel", noBand, false, 0, 0},
        {"a band above the display counts as none", oddBand, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto edge = OverlayScreen::topEdge(c.screen);
        EXPECT_EQ(edge.hasNotch, c.hasNotch);
        EXPECT_DOUBLE_EQ(edge.menuBarHeight, c.menuBarHeight);
        EXPECT_DOUBLE_EQ(edge.notchWidth, c.notchWidth);
    }
}

} // namespace
} // namespace talvora
