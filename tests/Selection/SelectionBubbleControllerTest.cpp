#include "Selection/SelectionBubbleController.h"

#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeScreens.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

struct PanelLog {
    int made = 0;
    int destroyed = 0;
    std::vector<std::string> calls;
    std::function<void()> onOpen;
    ScreenRect frame;
};

class RecordingPanel : public SelectionBubblePanel {
public:
    explicit RecordingPanel(PanelLog& log) : log_(log) { ++log_.made; }
    ~RecordingPanel() override { ++log_.destroyed; }
    void setContent(double diameter, std::function<void()> onOpen) override {
        log_.calls.push_back("content " + std::to_string(static_cast<int>(diameter)));
        log_.onOpen = std::move(onOpen);
    }
    void setFrame(const ScreenRect& frame) override {
        log_.calls.push_back("frame");
        log_.frame = frame;
    }
    void setAlpha(double alpha) override {
        log_.calls.push_back("alpha " + std::to_string(static_cast<int>(alpha)));
    }
    void animateAlpha(double alpha, double seconds) override {
        log_.calls.push_back("fade " + std::to_string(static_cast<int>(alpha)) + " " +
                             std::to_string(static_cast<int>(seconds * 1000)) + "ms");
    }
    void orderFront() override { log_.calls.push_back("front"); }
    void orderOut() override { log_.calls.push_back("out"); }

private:
    PanelLog& log_;
};

TEST(SelectionBubbleControllerTest, TheBubbleStaysFourPointsInsideTheUsableAreaOfItsScreen) {
    // Two screens side by side; the first has a 30-point top panel and a 40-point bottom dock.
    const std::vector<ScreenInfo> screens{FakeScreens::make(1, 0, 0, 1000, 800, 30, 40),
                                          FakeScreens::make(2, 1000, 0, 800, 600)};
    struct Case {
        const char* name;
        ScreenPoint anchor;
        ScreenRect frame;
    };
    const Case cases[] = {
        {"in the open", {300, 400}, {300, 386, 28, 28}},
        {"near the right edge", {990, 400}, {968, 386, 28, 28}},
        {"under the top panel", {300, 35}, {300, 34, 28, 28}},
        {"on the dock", {300, 790}, {300, 728, 28, 28}},
        {"near the left edge", {1, 400}, {4, 386, 28, 28}},
        {"on the second screen's right edge", {1795, 10}, {1768, 4, 28, 28}},
        {"on no screen: the first screen", {3000, 3000}, {968, 728, 28, 28}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelectionBubbleController::frameFor(c.anchor, screens), c.frame);
    }
    // With no screen at all, the frame is where the anchor puts it.
    EXPECT_EQ(SelectionBubbleController::frameFor({5, 5}, {}), (ScreenRect{5, -9, 28, 28}));
    // A usable area too small for both margins: the right and top edges win.
    const std::vector<ScreenInfo> tiny{FakeScreens::make(1, 0, 0, 20, 20)};
    EXPECT_EQ(SelectionBubbleController::frameFor({10, 10}, tiny), (ScreenRect{-12, 4, 28, 28}));
}

TEST(SelectionBubbleControllerTest, ShowingFadesAFreshViewInAndShowingAgainMovesTheSameWindow) {
    ManualScheduler main;
    FakeScreens screens;
    screens.list = {FakeScreens::make(1, 0, 0, 1000, 800)};
    PanelLog log;
    SelectionBubbleController bubble(main, screens, [&log] { return std::make_unique<RecordingPanel>(log); });
    EXPECT_FALSE(bubble.isShown());

    int opened = 0;
    bubble.show({100, 100}, [&opened] { ++opened; });
    EXPECT_TRUE(bubble.isShown());
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"content 28", "frame", "alpha 0", "front", "fade 1 120ms"}));
    EXPECT_EQ(log.frame, (ScreenRect{100, 86, 28, 28}));

    log.calls.clear();
    int openedSecond = 0;
    bubble.show({200, 300}, [&openedSecond] { ++openedSecond; });
    EXPECT_EQ(log.made, 1) << "the same window";
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"content 28", "frame", "alpha 0", "front", "fade 1 120ms"}));
    EXPECT_EQ(log.frame, (ScreenRect{200, 286, 28, 28}));
    log.onOpen();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(openedSecond, 1) << "the new action replaces the old";
}

TEST(SelectionBubbleControllerTest, HidingTakesTheWindowAwayAtOnceAndDestroysItAfterTheCurrentPass) {
    ManualScheduler main;
    FakeScreens screens;
    PanelLog log;
    SelectionBubbleController bubble(main, screens, [&log] { return std::make_unique<RecordingPanel>(log); });
    bubble.hide(); // nothing shown: nothing happens
    EXPECT_EQ(log.made, 0);

    // Hidden from inside its own click, as the monitor does when it opens the panel.
    bubble.show({10, 10}, [&bubble] { bubble.hide(); });
    log.onOpen();
    EXPECT_FALSE(bubble.isShown());
    EXPECT_EQ(log.calls.back(), "out");
    EXPECT_EQ(log.destroyed, 0);
    main.runPending();
    EXPECT_EQ(log.destroyed, 1);

    bubble.show({10, 10}, [] {});
    EXPECT_EQ(log.made, 2) << "a hidden window is never reused";
}

TEST(SelectionBubbleControllerTest, OncePreparedTheNextWindowIsAlwaysMadeAheadAndNeverOneThatWasShown) {
    ManualScheduler main;
    FakeScreens screens;
    PanelLog log;
    SelectionBubbleController bubble(main, screens, [&log] { return std::make_unique<RecordingPanel>(log); });
    bubble.prepare();
    bubble.prepare();
    EXPECT_EQ(log.made, 1) << "one window ahead";
    EXPECT_TRUE(log.calls.empty()) << "made, not shown";
    EXPECT_FALSE(bubble.isShown());

    bubble.show({10, 10}, [] {});
    EXPECT_EQ(log.made, 1) << "the window made ahead is used";
    bubble.hide();
    main.runPending();
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(log.made, 2) << "the next one is made once the shown one is gone";
    bubble.show({10, 10}, [] {});
    EXPECT_EQ(log.made, 2);
}

} // namespace
} // namespace talvora
