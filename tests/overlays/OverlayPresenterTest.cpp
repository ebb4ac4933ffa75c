#include "overlays/OverlayPresenter.h"

#include "app/DictationOverlay.h"
#include "foundation/ManualScheduler.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsStore.h"
#include "overlays/FakeIslandPanel.h"
#include "overlays/FakePillPanel.h"
#include "overlays/IslandGeometry.h"
#include "overlays/IslandPresenter.h"
#include "overlays/NotchIslandManager.h"
#include "overlays/PillMetrics.h"
#include "overlays/PillPresenter.h"
#include "overlays/RecordingOverlayManager.h"
#include "platform/fake/FakeGlobalPointer.h"
#include "platform/fake/FakeScreens.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using Mode = RecordingTriggerMode;
using Calls = std::vector<std::string>;

std::string name(Mode mode) { return mode == Mode::Toggle ? "toggle" : "hold"; }
std::string flag(bool on) { return on ? "true" : "false"; }

// Overlays that write down what they are asked to do.
struct RecordingPill : PillPresenter {
    Calls calls;
    void showInitializing(Mode m, bool c) override {
        calls.push_back("showInitializing(" + name(m) + "," + flag(c) + ")");
    }
    void showRecording(Mode m, bool c) override {
        calls.push_back("showRecording(" + name(m) + "," + flag(c) + ")");
    }
    void transitionToRecording(Mode m, bool c) override {
        calls.push_back("transitionToRecording(" + name(m) + "," + flag(c) + ")");
    }
    void setRecordingTriggerMode(Mode m, bool a) override {
        calls.push_back("setRecordingTriggerMode(" + name(m) + "," + flag(a) + ")");
    }
    void updateAudioLevel(float level) override {
        calls.push_back("updateAudioLevel(" + std::to_string(level) + ")");
    }
    void updatePartialTranscript(const std::string& t) override {
        calls.push_back("updatePartialTranscript(" + t + ")");
    }
    void showTranscribing() override { calls.push_back("showTranscribing"); }
    void showError(const std::string& m) override { calls.push_back("showError(" + m + ")"); }
    void showBasicCleanupNotice(const std::string& m) override {
        calls.push_back("showBasicCleanupNotice(" + m + ")");
    }
    void showDismissedHint() override { calls.push_back("showDismissedHint"); }
    void showNotice(const std::string& m, double seconds) override {
        calls.push_back("showNotice(" + m + "," + std::to_string(seconds) + ")");
    }
    void showUpdateAvailable(const std::string& v) override {
        calls.push_back("showUpdateAvailable(" + v + ")");
    }
    void dismiss() override { calls.push_back("dismiss"); }
};

struct RecordingIsland : IslandPresenter {
    Calls calls;
    std::function<float()> levelProvider;
    void showDictating(std::function<float()> provider, bool canFinish) override {
        levelProvider = std::move(provider);
        calls.push_back("showDictating(" + flag(canFinish) + ")");
    }
    void updateLiveTranscript(const std::string& t) override {
        calls.push_back("updateLiveTranscript(" + t + ")");
    }
    void showTranscribing() override { calls.push_back("showTranscribing"); }
    void showCleaningUp() override { calls.push_back("showCleaningUp"); }
    void showError(const std::string& m) override { calls.push_back("showError(" + m + ")"); }
    void showNotice(const std::string& m, double seconds) override {
        calls.push_back("showNotice(" + m + "," + std::to_string(seconds) + ")");
    }
    void showCopyPrompt(const std::string& t, CopyPromptReason, const std::optional<CopyPromptApp>& app,
                        const std::string& note) override {
        calls.push_back("showCopyPrompt(" + t + "," + (app ? app->name : "-") +
                        (note.empty() ? "" : "," + note) + ")");
    }
    void showUpdateAvailable(const std::string& v) override {
        calls.push_back("showUpdateAvailable(" + v + ")");
    }
    void endDictation() override { calls.push_back("endDictation"); }
};

class OverlayPresenterTest : public ::testing::Test {
public:
    OverlayPresenterTest() { make(); }

    void make() {
        OverlayPresenter::Services services{main, defaults, pill, island, {}, {}, {}, {}};
        services.showCopyPrompt = [this](const std::string& text, CopyPromptReason,
                                         const std::optional<CopyPromptApp>& app, const std::string& note) {
            copyPrompts.push_back(text + "," + (app ? app->name : "-") + (note.empty() ? "" : "," + note));
        };
        services.audioLevel = [this] { return recorderLevel; };
        services.updates.shouldShowPostTranscriptionReminder = [this] { return reminderDue; };
        services.updates.markPostTranscriptionReminderShown = [this] { ++remindersMarked; };
        services.updates.latestReleaseVersion = [this] { return latestVersion; };
        services.updates.updateAvailable = [this] { return updateAvailable; };
        services.updates.showUpdateAlert = [this] { ++alerts; };
        services.openGeneralSettings = [this] { ++settingsOpened; };
        presenter = std::make_unique<OverlayPresenter>(std::move(services));
    }
    void style(const char* raw) { defaults.set(kOverlayStyleStorageKey, raw); }
    void at(double t) {
        ASSERT_GE(t, main.now());
        main.advance(t - main.now());
    }
    void clearCalls() {
        pill.calls.clear();
        island.calls.clear();
        copyPrompts.clear();
    }

    ManualScheduler main;
    SettingsStore defaults;
    RecordingPill pill;
    RecordingIsland island;
    Calls copyPrompts;
    float recorderLevel = 0.25f;
    bool reminderDue = false;
    int remindersMarked = 0;
    std::string latestVersion = "2.4.0";
    bool updateAvailable = false;
    int alerts = 0;
    int settingsOpened = 0;
    std::unique_ptr<OverlayPresenter> presenter;
};

TEST_F(OverlayPresenterTest, EachCallGoesWhereTheStyleSends) {
    const CopyPromptApp mail{"com.example.mail", "Mail"};
    struct Case {
        const char* name;
        std::function<void(OverlayPresenter&)> call;
        // Per style: notch, pill, menu bar only.
        Calls island, pill, copyPrompt;
        Calls islandAsPill = {}, pillAsPill = {}, copyPromptAsPill = {};
        Calls islandQuiet = {}, pillQuiet = {}, copyPromptQuiet = {};
    };
    const Case cases[] = {
        {"initializing",
         [](auto& p) { p.presentDictationInitializing(Mode::Toggle, true); },
         {"showDictating(true)"},
         {},
         {},
         {},
         {"showInitializing(toggle,true)"},
         {}},
        {"recording",
         [](auto& p) { p.presentDictationRecording(Mode::Hold, false); },
         {"showDictating(false)"},
         {},
         {},
         {},
         {"showRecording(hold,false)"},
         {}},
        {"to recording",
         [](auto& p) { p.presentDictationTransitionToRecording(Mode::Toggle, false); },
         {"showDictating(true)"},
         {},
         {},
         {},
         {"transitionToRecording(toggle,false)"},
         {}},
        {"level",
         [](auto& p) { p.presentDictationAudioLevel(0.5f); },
         {},
         {},
         {},
         {},
         {"updateAudioLevel(0.500000)"},
         {}},
        {"partial",
         [](auto& p) { p.presentDictationPartial("hi"); },
         {"updateLiveTranscript(hi)"},
         {},
         {},
         {},
         {"updatePartialTranscript(hi)"},
         {}},
        {"error",
         [](auto& p) { p.presentDictationError("bad"); },
         {"showError(bad)"},
         {},
         {},
         {},
         {"showError(bad)"},
         {}},
        {"transcribing",
         [](auto& p) { p.presentDictationTranscribing(); },
         {"showTranscribing"},
         {},
         {},
         {},
         {"showTranscribing"},
         {}},
        {"cleaning up: the pill has no such phase",
         [](auto& p) { p.presentDictationCleaningUp(); },
         {"showCleaningUp"},
         {},
         {},
         {},
         {},
         {}},
        {"done",
         [](auto& p) { p.presentDictationDone(true); },
         {"endDictation"},
         {},
         {},
         {},
         {"dismiss"},
         {},
         {},
         {"dismiss"},
         {}},
        {"fallback done",
         [](auto& p) { p.presentDictationFallbackDone(1.5); },
         {"endDictation"},
         {},
         {},
         {},
         {"showBasicCleanupNotice(The language model is still downloading — used Basic cleanup)"},
         {}},
        {"copy prompt",
         [&](auto& p) { p.presentDictationCopyPrompt("text", CopyPromptReason::NoEditableField, mail); },
         {"showCopyPrompt(text,Mail)"},
         {},
         {},
         {},
         {"dismiss"},
         {"text,Mail"},
         {},
         {"dismiss"},
         {"text,Mail"}},
        {"dismissed",
         [](auto& p) { p.presentDictationDismissed(); },
         {"showError(Dismissed — recover from the Dashboard)"},
         {},
         {},
         {},
         {"showDismissedHint"},
         {},
         {},
         {"showDismissedHint"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        style("notch");
        clearCalls();
        c.call(*presenter);
        EXPECT_EQ(island.calls, c.island);
        EXPECT_EQ(pill.calls, c.pill);
        EXPECT_EQ(copyPrompts, c.copyPrompt);

        style("pill");
        clearCalls();
        c.call(*presenter);
        EXPECT_EQ(island.calls, c.islandAsPill);
        EXPECT_EQ(pill.calls, c.pillAsPill);
        EXPECT_EQ(copyPrompts, c.copyPromptAsPill);

        style("menu_bar_only");
        clearCalls();
        c.call(*presenter);
        EXPECT_EQ(island.calls, c.islandQuiet);
        EXPECT_EQ(pill.calls, c.pillQuiet);
        EXPECT_EQ(copyPrompts, c.copyPromptQuiet);
    }
}

TEST_F(OverlayPresenterTest, AStyleChangeTakesEffectWithTheNextCallAndLeavesTheOldOverlayAlone) {
    presenter->presentDictationRecording(Mode::Hold, false);
    style("notch");
    presenter->presentDictationPartial("hello");
    presenter->presentDictationTranscribing();
    EXPECT_EQ(pill.calls, Calls{"showRecording(hold,false)"}) << "the pill is not dismissed by the change";
    EXPECT_EQ(island.calls, (Calls{"updateLiveTranscript(hello)", "showTranscribing"}));
}

TEST_F(OverlayPresenterTest, TheIslandPullsTheRecordersLevelWhileThePresenterLives) {
    style("notch");
    presenter->presentDictationRecording(Mode::Toggle, false);
    ASSERT_TRUE(island.levelProvider);
    EXPECT_FLOAT_EQ(island.levelProvider(), 0.25f);
    recorderLevel = 0.75f;
    EXPECT_FLOAT_EQ(island.levelProvider(), 0.75f);
    presenter.reset();
    EXPECT_FLOAT_EQ(island.levelProvider(), 0) << "gone: silence";
}

TEST_F(OverlayPresenterTest, AFallbackClosesThePillAfterItsDelayUnlessANewerOverlayCame) {
    presenter->presentDictationFallbackDone(1.5);
    EXPECT_TRUE(presenter->pendingOverlayDismissToken().has_value());
    at(1.49);
    EXPECT_EQ(pill.calls.size(), 1u);
    at(1.51);
    EXPECT_EQ(pill.calls.back(), "dismiss");
    EXPECT_FALSE(presenter->pendingOverlayDismissToken().has_value());

    // Two in a row: only the later one acts, at its own time.
    clearCalls();
    presenter->presentDictationFallbackDone(3);
    at(2.5);
    presenter->presentDictationFallbackDone(3);
    at(4.6);
    EXPECT_EQ(std::count(pill.calls.begin(), pill.calls.end(), "dismiss"), 0)
        << "the first dismissal found another token";
    at(5.6);
    EXPECT_EQ(std::count(pill.calls.begin(), pill.calls.end(), "dismiss"), 1);

    // A new dictation within the delay is never hidden by it.
    clearCalls();
    presenter->presentDictationFallbackDone(2);
    at(6);
    presenter->presentDictationInitializing(Mode::Hold, false);
    at(10);
    EXPECT_EQ(std::count(pill.calls.begin(), pill.calls.end(), "dismiss"), 0);
}

TEST_F(OverlayPresenterTest, ADueReminderReplacesTheDoneStateForSevenSeconds) {
    reminderDue = true;
    presenter->presentDictationDone(true);
    EXPECT_EQ(pill.calls, Calls{"showUpdateAvailable(2.4.0)"});
    EXPECT_EQ(remindersMarked, 1);
    at(6.9);
    EXPECT_EQ(pill.calls.size(), 1u);
    at(7.1);
    EXPECT_EQ(pill.calls.back(), "dismiss");

    // Not allowed, or not due: the pill simply closes.
    clearCalls();
    presenter->presentDictationDone(false);
    reminderDue = false;
    presenter->presentDictationDone(true);
    EXPECT_EQ(pill.calls, (Calls{"dismiss", "dismiss"}));
    EXPECT_EQ(remindersMarked, 1);

    // Never in the menu-bar-only style.
    reminderDue = true;
    style("menu_bar_only");
    clearCalls();
    EXPECT_FALSE(presenter->showPostTranscriptionUpdateReminderIfNeeded());
    presenter->presentDictationDone(true);
    EXPECT_EQ(pill.calls, Calls{"dismiss"});
    EXPECT_EQ(remindersMarked, 1);
}

TEST_F(OverlayPresenterTest, TheIslandShowsTheReminderAndItsDismissalFollowsTheStyleOfItsTime) {
    reminderDue = true;
    style("notch");
    presenter->presentDictationDone(true);
    EXPECT_EQ(island.calls, Calls{"showUpdateAvailable(2.4.0)"});
    at(7.1);
    EXPECT_EQ(island.calls.back(), "endDictation");

    clearCalls();
    presenter->presentDictationDone(true);
    style("pill");
    at(15);
    EXPECT_EQ(island.calls, Calls{"showUpdateAvailable(2.4.0)"});
    EXPECT_EQ(pill.calls, Calls{"dismiss"}) << "the style changed meanwhile";
}

TEST_F(OverlayPresenterTest, TheDebugReminderShowsAPlaceholderVersionAndIsNotMarked) {
    presenter->debugShowsUpdateReminderAfterDictation.set(true);
    latestVersion = "";
    presenter->presentDictationDone(true);
    EXPECT_EQ(pill.calls, Calls{"showUpdateAvailable(9.9.9)"});
    EXPECT_EQ(remindersMarked, 0);
    at(7.1);
    EXPECT_EQ(pill.calls.back(), "dismiss");
}

TEST_F(OverlayPresenterTest, PressingTheUpdateControlClosesTheNoticeOpensSettingsThenTheAlert) {
    reminderDue = true;
    updateAvailable = true;
    presenter->presentDictationDone(true);
    clearCalls();
    presenter->handleUpdateOverlayPressed();
    EXPECT_EQ(pill.calls, Calls{"dismiss"});
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(alerts, 0) << "the alert comes on the next turn, over the settings";
    main.runPending();
    EXPECT_EQ(alerts, 1);
    at(10);
    EXPECT_EQ(pill.calls, Calls{"dismiss"}) << "the reminder's own dismissal was disarmed";

    style("notch");
    updateAvailable = false;
    presenter->handleUpdateOverlayPressed();
    main.runPending();
    EXPECT_EQ(island.calls.back(), "endDictation");
    EXPECT_EQ(alerts, 1) << "no alert without an update";
}

TEST_F(OverlayPresenterTest, TheDemoPlaysAHandsFreeDictationAndEndsIt) {
    std::vector<double> jitter{0.15, -0.15, 0};
    size_t next = 0;
    presenter->demoJitter = [&] { return jitter[next++ % jitter.size()]; };
    presenter->presentDictationFallbackDone(30); // a pending dismissal the demo must disarm
    clearCalls();
    presenter->startDebugOverlay();
    EXPECT_TRUE(presenter->isDebugOverlayActive());
    EXPECT_FALSE(presenter->pendingOverlayDismissToken().has_value());
    EXPECT_EQ(pill.calls, Calls{"showRecording(toggle,false)"});

    main.advance(0.05);
    EXPECT_NEAR(presenter->debugAudioLevel(), 0.3 + 0.2 * std::sin(0.15) + 0.15, 1e-6);
    main.advance(0.05);
    EXPECT_NEAR(presenter->debugAudioLevel(), 0.3 + 0.2 * std::sin(0.30) - 0.15, 1e-6);
    main.advance(0.4 + 1e-9); // the tenth tick
    Calls partials;
    for (const auto& call : pill.calls)
        if (call.starts_with("updatePartialTranscript")) partials.push_back(call);
    EXPECT_EQ(partials, Calls{"updatePartialTranscript(I)"});

    // One word per half second; the fifteenth is the whole list, then it starts again empty.
    main.advance(7.0);
    partials.clear();
    for (const auto& call : pill.calls)
        if (call.starts_with("updatePartialTranscript")) partials.push_back(call);
    ASSERT_EQ(partials.size(), 15u);
    EXPECT_EQ(partials[14],
              "updatePartialTranscript(I think we should ship this tomorrow and check the deploy "
              "logs before the standup)");
    main.advance(0.5);
    EXPECT_EQ(pill.calls.back(), "updatePartialTranscript()");

    // The island pulls the demo's level rather than the recorder's.
    EXPECT_FLOAT_EQ(presenter->dictationLevelProvider()(), presenter->debugAudioLevel());

    clearCalls();
    presenter->stopDebugOverlay();
    EXPECT_FALSE(presenter->isDebugOverlayActive());
    EXPECT_EQ(presenter->debugAudioLevel(), 0);
    EXPECT_EQ(pill.calls, Calls{"dismiss"});
    main.advance(60);
    EXPECT_EQ(pill.calls, Calls{"dismiss"}) << "no more ticks, and the old dismissal stays disarmed";
    EXPECT_FLOAT_EQ(presenter->dictationLevelProvider()(), 0.25f);
}

TEST_F(OverlayPresenterTest, TheDemoLevelStaysBetweenZeroAndOne) {
    presenter->demoJitter = [] { return 0.15; };
    presenter->startDebugOverlay();
    for (int i = 0; i < 60; ++i) {
        main.advance(0.05);
        EXPECT_GE(presenter->debugAudioLevel(), 0);
        EXPECT_LE(presenter->debugAudioLevel(), 1);
    }
    presenter->demoJitter = nullptr; // the built-in random source
    for (int i = 0; i < 60; ++i) {
        main.advance(0.05);
        EXPECT_GE(presenter->debugAudioLevel(), 0);
        EXPECT_LE(presenter->debugAudioLevel(), 1);
    }
}

// A dictation's notice goes to the island in the notch style and to the pill's place in every other,
// the status-area-only style included (nothing else there would show it), for the time it is given.
TEST_F(OverlayPresenterTest, ANoticeShowsInEveryStyleForTheTimeItIsGiven) {
    struct Case {
        const char* style;
        Calls island, pill;
    };
    const Case cases[] = {
        {"notch", {"showNotice(Not saved,5.000000)"}, {}},
        {"pill", {}, {"showNotice(Not saved,5.000000)"}},
        {"menu_bar_only", {}, {"showNotice(Not saved,5.000000)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        style(c.style);
        clearCalls();
        presenter->presentDictationNotice("Not saved", 5.0);
        EXPECT_EQ(island.calls, c.island);
        EXPECT_EQ(pill.calls, c.pill);
        main.advance(4.99);
        EXPECT_EQ(island.calls.size() + pill.calls.size(), 1u) << "closed early";
        main.advance(0.02);
        EXPECT_EQ(island.calls.size() + pill.calls.size(), 2u);
        EXPECT_EQ(c.island.empty() ? pill.calls.back() : island.calls.back(),
                  c.island.empty() ? "dismiss" : "endDictation");
    }
}

// What the user sees of the notice that says a dictation's settings and run were not saved, with the
// real pill and island on virtual time: the whole text, on more than one line where one would cut it,
// for as long as the controller counts it as on screen (a notice that comes within that time is said
// together with it), then gone.
TEST(DictationNoticeOnScreenTest, EveryStyleSaysTheNoticeWholeForAsLongAsItIsJoinedWithTheNext) {
    const std::string notice = "Settings not saved: the disk is full. Not saved to history: the disk is full";
    const auto measure = [](std::string_view text) { return 6.5 * static_cast<double>(text.size()); };
    struct Case {
        const char* style;
        const char* variant; // of the notch style
        bool wraps;          // one line of the widest banner or capsule would cut it
    };
    const Case cases[] = {{"notch", "minimalist", true},
                          {"notch", "dropdownPill", false}, // the widest pill holds it on one line
                          {"notch", "island", true},
                          {"pill", "", true},
                          {"menu_bar_only", "", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " " + c.variant);
        ManualScheduler main;
        SettingsStore defaults;
        defaults.set(kOverlayStyleStorageKey, std::string(c.style));
        if (*c.variant) defaults.set(kNotchStyleStorageKey, std::string(c.variant));
        FakeScreens screens;
        screens.list = {FakeScreens::make(1, 0, 0, 1440, 900, 30, 0, true)};
        FakeGlobalPointer pointer;
        pointer.location = ScreenPoint{700, 600};
        NotificationCenter notifications{main};
        testing::FakePillPanels pills;
        testing::FakeIslandPanels islands;
        RecordingOverlayManager pill({main, defaults, screens, pointer, pills.factory()});
        NotchIslandManager island(
            {main, defaults, screens, pointer, &notifications, islands.factory(), measure});
        island.start();
        OverlayPresenter presenter({main, defaults, pill, island, {}, {}, {}, {}});
        const bool inIsland = std::string(c.style) == "notch";

        presenter.presentDictationNotice(notice, DictationOverlay::kNoticeSeconds);
        main.runPending();
        const auto showsWhole = [&] {
            if (inIsland) {
                const IslandLayoutInput in = IslandGeometry::layoutInput(island.model(), measure);
                EXPECT_EQ(in.errorLines > 1, c.wraps);
                EXPECT_GE(IslandGeometry::noticeLineWidth(in.variant, IslandGeometry::columnWidth(in)) *
                              static_cast<double>(in.errorLines),
                          measure(notice));
                EXPECT_GE(islands.last().frame().height, IslandGeometry::islandSize(in).height);
                return island.model().phase() == NotchIslandPhase::error(notice);
            }
            const size_t lines = PillMetrics::toastLines(pill.state());
            EXPECT_EQ(lines > 1, c.wraps);
            EXPECT_EQ(pills.last().frame().rect.height, PillMetrics::capsuleHeightFor(pill.state()));
            return pill.isShowing() && pill.state().phase() == OverlayPhase::Feedback &&
                   pill.state().errorMessage() == notice;
        };
        EXPECT_TRUE(showsWhole());
        main.advance(DictationOverlay::kNoticeSeconds - 0.01);
        EXPECT_TRUE(showsWhole()) << "gone before the next notice would stop being joined to it";
        main.advance(0.02);
        main.runPending();
        if (inIsland)
            EXPECT_EQ(island.model().phase(), NotchIslandPhase::idle());
        else
            EXPECT_FALSE(pill.isShowing());
    }
}

} // namespace
} // namespace talvora
