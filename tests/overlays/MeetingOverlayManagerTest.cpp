#include "overlays/MeetingOverlayManager.h"
#include "overlays/MeetingOverlayText.h"

#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeScreens.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talvora {
namespace {

// Records what the manager does to its window.
class FakeMeetingPanel final : public MeetingOverlayPanel {
public:
    struct Log {
        int made = 0;
        int closed = 0;
        int animatedMoves = 0;
        std::vector<double> fades;
    };
    explicit FakeMeetingPanel(Log& log) : log_(log) { ++log_.made; }

    void setActions(MeetingOverlayActions a) override { actions = std::move(a); }
    void setState(const MeetingOverlayState& s) override { state = s; }
    ScreenRect frame() const override { return frame_; }
    void setFrame(const ScreenRect& f) override { frame_ = f; }
    void animateFrame(const ScreenRect& f, double seconds) override {
        EXPECT_DOUBLE_EQ(seconds, 0.22);
        ++log_.animatedMoves;
        frame_ = f;
    }
    void setAlpha(double a) override { alpha = a; }
    void animateAlpha(double a, double) override {
        alpha = a;
        log_.fades.push_back(a);
    }
    void orderFront() override { front = true; }
    void close() override { ++log_.closed; }

    MeetingOverlayActions actions;
    MeetingOverlayState state;
    double alpha = -1;
    bool front = false;

private:
    Log& log_;
    ScreenRect frame_;
};

// The manager on a 1440 × 900 display (30 px top panel, 60 px dock) with virtual time.
class MeetingOverlayManagerTest : public ::testing::Test {
protected:
    MeetingOverlayManagerTest() {
        screens_.list = {FakeScreens::make(1, 0, 0, 1440, 900, 30, 60, true)};
        makeManager();
    }
    void makeManager() {
        manager_ = std::make_unique<MeetingOverlayManager>(MeetingOverlayManager::Services{
            main_, defaults_, screens_, [this]() -> std::unique_ptr<MeetingOverlayPanel> {
                auto panel = std::make_unique<FakeMeetingPanel>(log_);
                panel_ = panel.get();
                return panel;
            }});
    }
    void prompt(std::string source = "Zoom", std::string app = "Example",
                std::optional<std::string> bundle = "org.example.call", bool startResult = true) {
        manager_->showMeetingPrompt(
            source, app, bundle, SystemAudioScope::meetingAppsOnly,
            [this, startResult](SystemAudioScope scope) {
                starts_.push_back(scope);
                return startResult;
            },
            [this](const std::string& id) { mutes_.push_back(id); }, [this] { ++dismissals_; });
        main_.runPending();
    }
    void indicator() {
        manager_->showRecordingIndicator([this] { return elapsed_; }, [this] { ++stops_; },
                                         [this] { ++cancels_; });
        main_.runPending();
    }
    FakeMeetingPanel& panel() { return *panel_; }

    ManualScheduler main_;
    SettingsStore defaults_;
    FakeScreens screens_;
    FakeMeetingPanel::Log log_;
    FakeMeetingPanel* panel_ = nullptr;
    std::unique_ptr<MeetingOverlayManager> manager_;
    std::vector<SystemAudioScope> starts_;
    std::vector<std::string> mutes_;
    int dismissals_ = 0, stops_ = 0, cancels_ = 0;
    double elapsed_ = 0;
};

TEST(MeetingOverlayTextTest, SubtitleAndElapsedTimeAndMenuTexts) {
    struct SubtitleCase {
        const char* source;
        const char* app;
        const char* expected;
    };
    for (const auto& c : std::vector<SubtitleCase>{{"Google Meet", "Firefox", "Google Meet · Firefox"},
                                                   {"Zoom", "zoom", "Zoom"},
                                                   {"Zoom", "   ", "Zoom"},
                                                   {"Meet", "  Chromium ", "Meet · Chromium"},
                                                   {"", "", ""}})
        EXPECT_EQ(meetingPromptSubtitle(c.source, c.app), c.expected) << c.source << "/" << c.app;

    struct TimeCase {
        double seconds;
        const char* expected;
    };
    for (const auto& c : std::vector<TimeCase>{{0, "00:00"},
                                               {59.9, "00:59"},
                                               {61, "01:01"},
                                               {3600, "60:00"},
                                               {6000, "100:00"},
                                               {-5, "00:00"},
                                               {std::nan(""), "00:00"}})
        EXPECT_EQ(meetingElapsedText(c.seconds), c.expected) << c.seconds;

    EXPECT_EQ(meetingScopeMenuTitle(SystemAudioScope::meetingAppsOnly, SystemAudioScope::meetingAppsOnly),
              "✓ Meeting app audio only");
    EXPECT_EQ(meetingScopeMenuTitle(SystemAudioScope::allSystemAudio, SystemAudioScope::meetingAppsOnly),
              "    All system audio");
    EXPECT_EQ(meetingScopeMenuTitle(SystemAudioScope::allSystemAudio, SystemAudioScope::allSystemAudio),
              "✓ All system audio");
    EXPECT_EQ(meetingMuteTitle("  Example Call "), "Don't ask for Example Call again");
    EXPECT_EQ(meetingMuteTitle(" "), "Don't ask again");
}

TEST(MeetingOverlayTextTest, PanelSizeFollowsPhaseAndNames) {
    struct Case {
        MeetingOverlayPhase phase;
        std::string source, app, message;
        MeetingOverlaySize expected;
    };
    const std::vector<Case> cases{
        // The title sets the least width; a long line under it widens the panel up to its bound.
        {MeetingOverlayPhase::prompt, "Meet", "Firefox", "", {460, 64}},
        {MeetingOverlayPhase::prompt, "", "", "", {460, 64}},
        {MeetingOverlayPhase::prompt, "Microsoft Teams", "Microsoft Teams (work)", "", {300 + 40 * 6.8, 64}},
        {MeetingOverlayPhase::prompt, std::string(20, 'a'), std::string(23, 'b'), "", {600, 64}},
        {MeetingOverlayPhase::prompt, std::string(60, 'a'), "", "", {600, 64}},
        {MeetingOverlayPhase::indicator, "long name", "long app", "", {204, 36}},
        {MeetingOverlayPhase::processing, "", "", "", {180, 42}},
        {MeetingOverlayPhase::processing, "", "", std::string(30, 'm'), {264, 42}},
        {MeetingOverlayPhase::processing, "", "", std::string(80, 'm'), {360, 42}},
    };
    for (const auto& c : cases) {
        MeetingOverlayState state;
        state.phase = c.phase;
        state.sourceName = c.source;
        state.appName = c.app;
        state.processingMessage = c.message;
        const MeetingOverlaySize size = meetingOverlaySize(state);
        EXPECT_NEAR(size.width, c.expected.width, 1e-9) << c.source << c.app << c.message;
        EXPECT_EQ(size.height, c.expected.height);
        state.expanded = true;
        EXPECT_NEAR(meetingOverlaySize(state).width, c.expected.width, 1e-9);
    }
}

TEST_F(MeetingOverlayManagerTest, ShowsRunOnTheNextMainTurnInCallOrder) {
    std::thread background([this] {
        manager_->showMeetingPrompt("Zoom", "", std::nullopt, SystemAudioScope::meetingAppsOnly, nullptr,
                                    nullptr, nullptr);
        manager_->dismiss();
    });
    background.join();
    EXPECT_FALSE(manager_->isShowing());
    main_.runPending();
    EXPECT_FALSE(manager_->isShowing());
    EXPECT_EQ(log_.made, 1);
    EXPECT_EQ(log_.closed, 1);

    // Dismissing with nothing shown changes nothing.
    manager_->dismiss();
    main_.runPending();
    EXPECT_EQ(log_.closed, 1);
}

TEST_F(MeetingOverlayManagerTest, PromptFadesInAtTheBottomCentreAndDismissesItselfAfter20Seconds) {
    prompt("Meet", "Firefox");
    ASSERT_TRUE(manager_->isShowing());
    // As wide as its title needs, centred, its bottom 26 above the dock.
    EXPECT_NEAR(panel().frame().width, 460, 1e-9);
    EXPECT_NEAR(panel().frame().x, 720 - 460 / 2, 1e-9);
    EXPECT_DOUBLE_EQ(panel().frame().y, 840 - 26 - 64);
    EXPECT_TRUE(panel().front);
    EXPECT_EQ(log_.fades, std::vector<double>{1});
    EXPECT_EQ(panel().state.phase, MeetingOverlayPhase::prompt);
    EXPECT_EQ(panel().state.appName, "Firefox");

    main_.advance(19.9);
    EXPECT_TRUE(manager_->isShowing());
    EXPECT_EQ(dismissals_, 0);
    main_.advance(0.1);
    EXPECT_FALSE(manager_->isShowing());
    EXPECT_EQ(dismissals_, 1);
    main_.advance(60);
    EXPECT_EQ(dismissals_, 1);
    EXPECT_TRUE(starts_.empty());
}

TEST_F(MeetingOverlayManagerTest, SecondPromptReplacesTheFirstAndItsTimer) {
    prompt("Meet", "Firefox");
    main_.advance(10);
    int firstDismissals = 0;
    manager_->showMeetingPrompt("Zoom", "Zoom Workplace", std::nullopt, SystemAudioScope::allSystemAudio,
                                nullptr, nullptr, [&] { ++firstDismissals; });
    main_.runPending();
    EXPECT_EQ(log_.made, 1);
    EXPECT_EQ(log_.animatedMoves, 1);
    EXPECT_EQ(panel().state.sourceName, "Zoom");
    EXPECT_EQ(panel().state.defaultScope, SystemAudioScope::allSystemAudio);
    main_.advance(19.9);
    EXPECT_TRUE(manager_->isShowing());
    main_.advance(0.1);
    EXPECT_FALSE(manager_->isShowing());
    EXPECT_EQ(firstDismissals, 1);
    EXPECT_EQ(dismissals_, 0);
}

TEST_F(MeetingOverlayManagerTest, StartAcceptedKeepsThePanelForTheIndicatorAndCancelsTheTimeout) {
    prompt();
    panel().actions.start(SystemAudioScope::allSystemAudio);
    EXPECT_EQ(starts_, std::vector<SystemAudioScope>{SystemAudioScope::allSystemAudio});
    main_.runPending();
    EXPECT_TRUE(manager_->isShowing());

    elapsed_ = 12.5;
    indicator();
    EXPECT_EQ(log_.made, 1);
    EXPECT_EQ(panel().state.phase, MeetingOverlayPhase::indicator);
    EXPECT_EQ(panel().state.elapsed, 12.5);
    const ScreenRect frame = panel().frame();
    EXPECT_EQ(frame, (ScreenRect{720 - 102, 840 - 26 - 36, 204, 36}));

    // The prompt's timeout never closes the indicator; the elapsed time refreshes every second.
    elapsed_ = 14;
    main_.advance(0.99);
    EXPECT_EQ(panel().state.elapsed, 12.5);
    main_.advance(0.01);
    EXPECT_EQ(panel().state.elapsed, 14);
    main_.advance(30);
    EXPECT_TRUE(manager_->isShowing());
    EXPECT_EQ(dismissals_, 0);
}

TEST_F(MeetingOverlayManagerTest, PromptAnswers) {
    struct Case {
        const char* name;
        std::optional<std::string> bundle;
        bool startResult;
        std::function<void(FakeMeetingPanel&)> act;
        std::vector<std::string> mutes;
        int dismissals;
    };
    const std::vector<Case> cases{
        {"start refused",
         "org.example.call",
         false,
         [](FakeMeetingPanel& p) { p.actions.start(SystemAudioScope::meetingAppsOnly); },
         {},
         0},
        {"close button", "org.example.call", true, [](FakeMeetingPanel& p) { p.actions.dismiss(); }, {}, 1},
        {"mute",
         "org.example.call",
         true,
         [](FakeMeetingPanel& p) { p.actions.mute(); },
         {"org.example.call"},
         1},
        {"mute without identifier", std::nullopt, true, [](FakeMeetingPanel& p) { p.actions.mute(); }, {}, 1},
        {"mute with empty identifier", "", true, [](FakeMeetingPanel& p) { p.actions.mute(); }, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mutes_.clear();
        dismissals_ = 0;
        prompt("Zoom", "Zoom", c.bundle, c.startResult);
        c.act(panel());
        // Nothing is torn down inside the click; the closure runs after the panel is gone.
        EXPECT_TRUE(manager_->isShowing());
        EXPECT_EQ(dismissals_, 0);
        main_.runPending();
        EXPECT_FALSE(manager_->isShowing());
        EXPECT_EQ(mutes_, c.mutes);
        EXPECT_EQ(dismissals_, c.dismissals);
        main_.advance(25);
        EXPECT_EQ(dismissals_, c.dismissals);
    }
}

TEST_F(MeetingOverlayManagerTest, CallerDismissCallsNothing) {
    prompt();
    manager_->dismiss();
    main_.runPending();
    EXPECT_FALSE(manager_->isShowing());
    main_.advance(30);
    EXPECT_EQ(dismissals_, 0);
    EXPECT_TRUE(starts_.empty());
}

TEST_F(MeetingOverlayManagerTest, FinishOnceAndDiscard) {
    indicator();
    FakeMeetingPanel* first = panel_;
    first->actions.stop();
    first->actions.stop();
    EXPECT_EQ(stops_, 1);
    EXPECT_TRUE(first->state.stopping);
    main_.runPending();
    EXPECT_FALSE(manager_->isShowing());
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(cancels_, 0);

    indicator();
    EXPECT_FALSE(panel().state.stopping);
    panel().actions.cancel();
    EXPECT_EQ(cancels_, 0);
    main_.runPending();
    EXPECT_FALSE(manager_->isShowing());
    EXPECT_EQ(cancels_, 1);
    // Dismissed: the old provider is no longer asked.
    elapsed_ = 99;
    main_.advance(5);
    EXPECT_EQ(stops_, 1);
}

TEST_F(MeetingOverlayManagerTest, HoverExpandsAndCollapsesOneSecondAfterLeaving) {
    indicator();
    panel().onHoverChange(true);
    EXPECT_TRUE(panel().state.expanded);
    panel().onHoverChange(false);
    main_.advance(0.9);
    panel().onHoverChange(true);
    main_.advance(2);
    EXPECT_TRUE(panel().state.expanded);
    panel().onHoverChange(false);
    main_.advance(0.99);
    EXPECT_TRUE(panel().state.expanded);
    main_.advance(0.011);
    EXPECT_FALSE(panel().state.expanded);

    // The prompt does not expand.
    prompt();
    panel().onHoverChange(true);
    EXPECT_FALSE(panel().state.expanded);
}

TEST_F(MeetingOverlayManagerTest, DraggedIndicatorIsClampedStoredAndReused) {
    indicator();
    const ScreenRect start = panel().frame();
    panel().actions.dragChanged(100, -50);
    EXPECT_EQ(panel().frame().x, start.x + 100);
    EXPECT_EQ(panel().frame().y, start.y - 50);
    // Far off the right edge and above the top panel.
    panel().actions.dragChanged(2000, -2000);
    panel().actions.dragEnded();
    const ScreenRect clamped{1440 - 204, 30, 204, 36};
    EXPECT_EQ(panel().frame(), clamped);
    EXPECT_EQ(defaults_.doubleValue(MeetingOverlayManager::kOriginXKey), clamped.x);
    EXPECT_EQ(defaults_.doubleValue(MeetingOverlayManager::kOriginYKey), clamped.y);

    // The next recording's indicator shows there; the prompt stays at its anchor.
    manager_->dismiss();
    main_.runPending();
    prompt("Meet", "Firefox");
    EXPECT_DOUBLE_EQ(panel().frame().y, 840 - 26 - 64);
    indicator();
    EXPECT_EQ(panel().frame(), clamped);

    // A new run reads the stored origin, clamped into a smaller display.
    manager_->dismiss();
    main_.runPending();
    makeManager();
    screens_.list = {FakeScreens::make(1, 0, 0, 1280, 720, 30, 60, true)};
    indicator();
    EXPECT_EQ(panel().frame(), (ScreenRect{1280 - 204, 30, 204, 36}));
    // Stored values are replaced only by a drag.
    EXPECT_EQ(defaults_.doubleValue(MeetingOverlayManager::kOriginXKey), clamped.x);
}

TEST_F(MeetingOverlayManagerTest, PlacementByDisplayStyleAndPosition) {
    // Top left anchor.
    defaults_.set("pill_position", std::string("topLeft"));
    prompt("", "");
    EXPECT_EQ(panel().frame(), (ScreenRect{26, 30 + 26, 460, 64}));

    // Notch style on a display with a camera housing: centred 6 below the top band.
    ScreenInfo notched = FakeScreens::make(1, 0, 0, 1512, 982, 38, 0, true);
    notched.safeAreaTopInset = 38;
    screens_.list = {notched};
    defaults_.set("overlay_style", std::string("notch"));
    prompt("", "");
    EXPECT_EQ(panel().frame(), (ScreenRect{756 - 230, 38 + 6, 460, 64}));

    // Without a housing the notch style uses the anchor.
    screens_.list = {FakeScreens::make(1, 0, 0, 1440, 900, 30, 60, true)};
    prompt("", "");
    EXPECT_EQ(panel().frame(), (ScreenRect{26, 30 + 26, 460, 64}));

    // No display at all: at the origin.
    screens_.list.clear();
    prompt("", "");
    EXPECT_EQ(panel().frame(), (ScreenRect{0, 0, 460, 64}));
}

TEST_F(MeetingOverlayManagerTest, GoneManagerIgnoresLateWork) {
    prompt();
    MeetingOverlayActions actions = panel().actions;
    manager_->showRecordingIndicator([] { return 1.0; }, nullptr, nullptr);
    manager_.reset();
    main_.advance(30);
    actions.start(SystemAudioScope::meetingAppsOnly);
    actions.dismiss();
    main_.runPending();
    EXPECT_TRUE(starts_.empty());
    EXPECT_EQ(dismissals_, 0);
}

} // namespace
} // namespace talvora
