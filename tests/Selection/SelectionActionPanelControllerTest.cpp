#include "Selection/SelectionActionPanelController.h"

#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeLanguageRecognizer.h"
#include "platform/fake/FakeOnDeviceLanguageModel.h"
#include "platform/fake/FakeScreens.h"
#include "postprocessing/AppleFoundationModelsPostProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using Reply = FakeOnDeviceLanguageModel::Reply;
using Controller = SelectionActionPanelController;
using Size = SelectionActionPanelWindow::Size;

// Records what the controller does to its windows.
struct WindowLog {
    int created = 0;
    int destroyed = 0;
    std::vector<std::string> calls;
    std::vector<SelectionActionPanelModel*> contents;
    ScreenRect frame;
    Size fitting{396, 300};
};

class RecordingWindow : public SelectionActionPanelWindow {
public:
    explicit RecordingWindow(WindowLog& log) : log_(log) { ++log_.created; }
    ~RecordingWindow() override { ++log_.destroyed; }
    void setContent(SelectionActionPanelModel& model) override {
        log_.calls.push_back("setContent");
        log_.contents.push_back(&model);
    }
    Size fittingSize() override { return log_.fitting; }
    void setFrame(const ScreenRect& frame) override {
        log_.calls.push_back("setFrame");
        log_.frame = frame;
    }
    void setAlpha(double alpha) override {
        log_.calls.push_back("setAlpha " + std::to_string(alpha).substr(0, 4));
    }
    void animateAlpha(double alpha, double seconds) override {
        log_.calls.push_back("animateAlpha " + std::to_string(alpha).substr(0, 4) + " " +
                             std::to_string(seconds).substr(0, 4));
    }
    void orderFront() override { log_.calls.push_back("orderFront"); }
    void orderOut() override { log_.calls.push_back("orderOut"); }

private:
    WindowLog& log_;
};

class NeverReplaces : public SelectionReplacing {
public:
    void replace(std::string, SelectionContext, std::function<void()>,
                 std::function<void(Outcome)>) override {}
};

class SelectionActionPanelControllerTest : public ::testing::Test {
protected:
    SelectionActionPanelControllerTest() {
        screens.list = {FakeScreens::make(1, 0, 0, 1920, 1080, 32, 0)};
        context.text = "hello";
        context.pid = 7;
    }
    void show(ScreenPoint at = {100, 100}) {
        controller.show(context, nullptr, replacer, std::nullopt, at, [this] { ++dismissals; });
    }

    ManualScheduler scheduler;
    FakeOnDeviceLanguageModel languageModel{scheduler};
    FakeLanguageRecognizer recognizer;
    AppleFoundationModelsPostProcessor processor{languageModel, recognizer, scheduler,
                                                 "test.selection-panel"};
    SettingsStore settings;
    FakeScreens screens;
    WindowLog log;
    NeverReplaces replacer;
    SelectionContext context;
    int dismissals = 0;
    Controller controller{{scheduler, processor, languageModel, settings, {}, {}}, screens, [this] {
                              return std::make_unique<RecordingWindow>(log);
                          }};
};

TEST_F(SelectionActionPanelControllerTest, ShowPlacesAFreshModelInAWindowAndFadesItIn) {
    EXPECT_FALSE(controller.isShown());
    show({500, 400});
    EXPECT_TRUE(controller.isShown());
    ASSERT_NE(controller.model(), nullptr);
    EXPECT_EQ(controller.model()->context(), context);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"setContent", "setFrame", "setAlpha 0.00", "orderFront",
                                                   "animateAlpha 1.00 0.12"}));
    EXPECT_EQ(log.contents.back(), controller.model());
    EXPECT_EQ(log.frame, (ScreenRect{500, 400, 396, 300}));

    controller.model()->close();
    EXPECT_EQ(dismissals, 1);
}

TEST_F(SelectionActionPanelControllerTest, HideRemovesTheWindowAfterTheCurrentEventAndStopsTheAction) {
    languageModel.enqueue(Reply::hang());
    show();
    SelectionActionPanelModel* model = controller.model();
    model->runGrammar();
    controller.hide();
    EXPECT_FALSE(controller.isShown());
    EXPECT_EQ(controller.model(), nullptr);
    EXPECT_EQ(log.calls.back(), "orderOut");
    EXPECT_EQ(log.destroyed, 0); // the model and window live to the end of this turn
    EXPECT_TRUE(model->isCancelled());
    scheduler.runPending();
    processor.drain();
    scheduler.runPending();
    EXPECT_EQ(log.destroyed, 1);

    // Hiding again, or before anything was shown, does nothing.
    controller.hide();
    EXPECT_EQ(log.calls.back(), "orderOut");
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "orderOut"), 1);

    // Opening again builds a new window with a new model.
    show();
    EXPECT_EQ(log.created, 2);
    EXPECT_NE(controller.model(), nullptr);
    EXPECT_FALSE(controller.model()->isCancelled());
}

TEST_F(SelectionActionPanelControllerTest, AShowWhileShownKeepsTheWindowWithANewModel) {
    show();
    SelectionActionPanelModel* first = controller.model();
    show({300, 300});
    EXPECT_EQ(log.created, 1);
    EXPECT_NE(controller.model(), first);
    ASSERT_EQ(log.contents.size(), 2u);
    EXPECT_EQ(log.contents[1], controller.model());
    EXPECT_EQ(log.frame.x, 300);
    scheduler.runPending();
    EXPECT_EQ(log.destroyed, 0);
}

TEST(SelectionActionPanelPlacementTest, ThePanelSitsBesideTheAnchorInsideTheVisibleFrame) {
    // 1920 × 1080 with a 32-point bar at the top and a 48-point dock at the bottom: visible y 32 … 1032.
    const std::vector<ScreenInfo> one = {FakeScreens::make(1, 0, 0, 1920, 1080, 32, 48)};
    const std::vector<ScreenInfo> two = {FakeScreens::make(1, 0, 0, 1920, 1080, 32, 48),
                                         FakeScreens::make(2, 1920, 0, 1280, 1024, 0, 0, true)};
    const std::vector<ScreenInfo> tiny = {FakeScreens::make(1, 0, 0, 300, 150)};
    struct Case {
        const char* name;
        Size fitting;
        ScreenPoint anchor;
        std::vector<ScreenInfo> screens;
        ScreenRect frame;
    };
    const std::vector<Case> cases = {
        {"below the anchor, narrow content widened to 380",
         {200, 300},
         {100, 200},
         one,
         {100, 200, 380, 300}},
        {"wide content keeps its width", {450, 300}, {100, 200}, one, {100, 200, 450, 300}},
        {"tall content is capped at 520", {380, 900}, {100, 100}, one, {100, 100, 380, 520}},
        {"short content is raised to 180", {380, 40}, {100, 100}, one, {100, 100, 380, 180}},
        {"exactly fits below", {380, 300}, {100, 724}, one, {100, 724, 380, 300}},
        {"near the bottom it goes above, 8 points over the anchor",
         {380, 300},
         {100, 725},
         one,
         {100, 417, 380, 300}},
        {"left edge kept 8 inside", {380, 300}, {2, 100}, one, {8, 100, 380, 300}},
        {"top right corner stays 8 inside the right and top edges",
         {380, 300},
         {1910, 1030},
         one,
         {1532, 722, 380, 300}},
        {"above but not into the top bar", {380, 520}, {100, 600}, one, {100, 72, 380, 520}},
        {"the second screen's frame holds the anchor", {380, 300}, {3100, 1000}, two, {2812, 692, 380, 300}},
        {"an anchor on no screen uses the focused screen",
         {380, 300},
         {-500, 100},
         two,
         {1928, 100, 380, 300}},
        {"an anchor on no screen, none focused: the primary",
         {380, 300},
         {-500, 100},
         one,
         {8, 100, 380, 300}},
        {"no screen at all", {380, 300}, {-500, 100}, {}, {-500, 100, 380, 300}},
        {"a screen too small: right and top edges win", {380, 300}, {10, 10}, tiny, {-88, 8, 380, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Controller::placement(c.fitting, c.anchor, c.screens), c.frame);
    }
}

} // namespace
} // namespace talvora
