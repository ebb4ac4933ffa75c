#include "Selection/TransformLoadingOverlay.h"

#include "Selection/TransformTestDoubles.h"
#include "foundation/ManualScheduler.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using Phase = TransformOverlayState::Phase;

ScreenInfo display(double safeAreaTopInset = 0) {
    ScreenInfo screen;
    screen.displayNumber = 1;
    screen.frame = {100, 0, 1000, 800};
    screen.visibleFrame = {100, 30, 1000, 740}; // a 30-pixel top panel
    screen.safeAreaTopInset = safeAreaTopInset;
    return screen;
}

class TransformLoadingOverlayTest : public ::testing::Test {
protected:
    ManualScheduler main;
    testing::OverlayPanelLog log;
    std::optional<ScreenInfo> screen = display();
    OverlayStyle style = OverlayStyle::Pill;
    TransformLoadingOverlay overlay{{main,
                                     [this] { return std::make_unique<testing::RecordingOverlayPanel>(log); },
                                     [this] { return screen; }, [this] { return style; }}};
};

TEST(TransformOverlayGeometryTest, WidthFollowsTheShownTextWithinLimits) {
    struct Case {
        Phase phase;
        std::string text;
        double width;
    };
    const Case cases[] = {
        {Phase::Running, "Polish", 150},                 // 7 × 6 + 84 = 126, raised
        {Phase::Running, std::string(10, 'a'), 154},     // 7 × 10 + 84
        {Phase::Result, "Select text first", 187},       // 7 × 17 + 68
        {Phase::Result, std::string(60, 'x'), 360},      // 488, lowered
        {Phase::Result, "Done \u2014 see changes", 194}, // the dash is one character
        {Phase::Running, "", 150},
    };
    for (const Case& c : cases) {
        TransformOverlayState state;
        state.phase = c.phase;
        (c.phase == Phase::Running ? state.title : state.message) = c.text;
        // The other text does not count.
        (c.phase == Phase::Running ? state.message : state.title) = std::string(40, 'z');
        EXPECT_DOUBLE_EQ(TransformLoadingOverlay::width(state), c.width) << c.text;
    }
}

TEST(TransformOverlayGeometryTest, PlacementBelowTheTopBandOrTheCameraHousing) {
    using O = TransformLoadingOverlay;
    // Centred, 8 below the usable area's top.
    EXPECT_EQ(O::placement(200, 42, display(), OverlayStyle::Pill), (ScreenRect{500, 38, 200, 42}));
    // Kept 8 inside a narrow usable area's sides.
    ScreenInfo narrow = display();
    narrow.visibleFrame = {700, 30, 300, 740};
    EXPECT_EQ(O::placement(200, 42, narrow, OverlayStyle::Pill).x, 700 + 8);
    narrow.visibleFrame = {100, 30, 300, 740};
    EXPECT_EQ(O::placement(200, 42, narrow, OverlayStyle::Pill).x, 400 - 200 - 8);
    // A housing with the island style: 6 below the larger of the housing and the top panel, not clamped.
    EXPECT_EQ(O::placement(200, 42, display(37), OverlayStyle::Notch), (ScreenRect{500, 43, 200, 42}));
    EXPECT_EQ(O::placement(200, 42, display(20), OverlayStyle::Notch), (ScreenRect{500, 36, 200, 42}));
    // A housing without the island style, or the island style without a housing: as usual.
    EXPECT_EQ(O::placement(200, 42, display(37), OverlayStyle::Pill).y, 38);
    EXPECT_EQ(O::placement(200, 42, display(0), OverlayStyle::Notch).y, 38);
    // No display.
    EXPECT_EQ(O::placement(200, 42, std::nullopt, OverlayStyle::Pill), (ScreenRect{0, 0, 200, 42}));
}

TEST_F(TransformLoadingOverlayTest, RunningThenResultThenGoneAfterOnePointNineSeconds) {
    overlay.showRunning("Polish");
    EXPECT_TRUE(overlay.isShown());
    EXPECT_EQ(log.calls, (std::vector<std::string>{"frame", "alpha 0", "front", "fade in"}));
    EXPECT_EQ(log.state.phase, Phase::Running);
    EXPECT_EQ(log.state.title, "Polish");
    EXPECT_EQ(log.frame, (ScreenRect{525, 38, 150, 42}));

    log.calls.clear();
    overlay.showResult(true, "Done \u2014 see changes");
    EXPECT_EQ(log.calls, (std::vector<std::string>{"move", "alpha 1", "front"}))
        << "the same window, resized";
    EXPECT_EQ(log.state.phase, Phase::Result);
    EXPECT_TRUE(log.state.success);
    EXPECT_EQ(log.state.title, "Polish") << "a result leaves the title";
    EXPECT_DOUBLE_EQ(log.frame.width, 194);

    main.advance(1.89);
    EXPECT_TRUE(overlay.isShown());
    main.advance(0.02);
    EXPECT_FALSE(overlay.isShown());
    EXPECT_FALSE(log.open);

    // The next appearance is a new window, faded in again; the message stayed.
    overlay.showRunning("Prompt");
    EXPECT_EQ(log.panelsMade, 2);
    EXPECT_EQ(overlay.state().message, "Done \u2014 see changes");
}

TEST_F(TransformLoadingOverlayTest, ASecondResultRestartsTheDismissalAndARunCancelsIt) {
    overlay.showResult(false, "Select text first");
    main.advance(1.0);
    overlay.showResult(false, "Select text first");
    main.advance(1.8);
    EXPECT_TRUE(overlay.isShown()) << "1.9 s count from the second result";
    main.advance(0.2);
    EXPECT_FALSE(overlay.isShown());

    overlay.showResult(true, "Copied \u2014 paste it yourself");
    main.advance(1.0);
    overlay.showRunning("Polish");
    main.advance(10);
    EXPECT_TRUE(overlay.isShown()) << "a run stays up until its result";
    EXPECT_EQ(overlay.state().phase, Phase::Running);
}

TEST_F(TransformLoadingOverlayTest, DismissNowClosesAtOnceAndIsHarmlessWithoutAWindow) {
    overlay.dismissNow();
    EXPECT_EQ(log.panelsMade, 0);

    overlay.showResult(false, "Timed out \u2014 try again");
    overlay.dismissNow();
    EXPECT_FALSE(overlay.isShown());
    EXPECT_EQ(log.calls.back(), "close");
    // The pending dismissal went with it: a new result is not cut short by the old one.
    main.advance(1.0);
    overlay.showResult(false, "Try again");
    main.advance(1.0);
    EXPECT_TRUE(overlay.isShown());
}

} // namespace
} // namespace talvora
