#include "overlays/RecordingOverlayManager.h"

#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "overlays/FakePillPanel.h"
#include "overlays/PillMetrics.h"
#include "overlays/PillPosition.h"
#include "platform/fake/FakeGlobalPointer.h"
#include "platform/fake/FakeScreens.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace talvora {
namespace {

using testing::FakePillPanel;
using testing::FakePillPanels;
using Mode = RecordingTriggerMode;
using testing::repeated;

// The pill on one 1440 × 900 display with a 30-high top bar and a 60-high dock (visible 30 … 840),
// at the bottom centre; virtual time, a fake window and a pointer far away.
class RecordingOverlayManagerTest : public ::testing::Test {
public:
    RecordingOverlayManagerTest() {
        screens.list = {FakeScreens::make(1, 0, 0, 1440, 900, 30, 60, true)};
        pointer.location = ScreenPoint{5, 5};
        manager = std::make_unique<RecordingOverlayManager>(
            RecordingOverlayManager::Services{main, defaults, screens, pointer, panels.factory()});
        manager->onCancelPressed = [this] { presses.push_back("cancel"); };
        manager->onStopButtonPressed = [this] { presses.push_back("stop"); };
        manager->onUpdateOverlayPressed = [this] { presses.push_back("update"); };
    }

    // Runs what the entry points posted.
    void run() { main.runPending(); }
    // Moves virtual time to `t` seconds after the start of the test.
    void at(double t) {
        ASSERT_GE(t, main.now());
        main.advance(t - main.now());
    }
    const RecordingOverlayState& state() const { return manager->state(); }
    FakePillPanel::Record& panel() { return panels.last(); }
    bool shown() const { return manager->isShowing(); }
    // Puts the pointer in the middle of the pill's current frame.
    void hover() {
        const ScreenRect f = panel().frame().rect;
        pointer.moveTo(f.x + f.width / 2, f.y + f.height / 2);
    }
    void startRecording(Mode mode = Mode::Hold, bool commandMode = false) {
        manager->showRecording(mode, commandMode);
        run();
    }

    ManualScheduler main;
    SettingsStore defaults;
    FakeScreens screens;
    FakeGlobalPointer pointer;
    FakePillPanels panels;
    std::unique_ptr<RecordingOverlayManager> manager;
    std::vector<std::string> presses;
};

TEST_F(RecordingOverlayManagerTest, CallsTakeEffectOnTheMainLoopInCallOrder) {
    manager->showInitializing(Mode::Toggle, true);
    manager->updateAudioLevel(0.7f);
    EXPECT_FALSE(shown()) << "nothing before the main loop runs";
    EXPECT_EQ(state().audioLevel(), 0);
    run();
    ASSERT_TRUE(shown());
    EXPECT_EQ(state().phase(), OverlayPhase::Initializing);
    EXPECT_EQ(state().recordingTriggerMode(), Mode::Toggle);
    EXPECT_TRUE(state().isCommandMode());
    EXPECT_FLOAT_EQ(state().audioLevel(), 0.7f) << "the level came after the show, as it was called";

    // Calls from other threads are applied in their order too.
    std::thread other([this] {
        manager->transitionToRecording(Mode::Toggle, true);
        manager->showTranscribing();
    });
    other.join();
    run();
    EXPECT_EQ(state().phase(), OverlayPhase::Transcribing);
}

TEST_F(RecordingOverlayManagerTest, ANewPillFadesInAtItsPlaceAndLetsClicksThroughWhileStarting) {
    defaults.set(RecordingOverlayManager::livePreviewStorageKey, true);
    manager->showInitializing(Mode::Hold, false);
    run();
    ASSERT_EQ(panels.made.size(), 1u);
    EXPECT_EQ(panel().mounts, 1);
    EXPECT_EQ(panel().state, &state());
    ASSERT_EQ(panel().frames.size(), 1u);
    EXPECT_EQ(panel().frame().rect, (ScreenRect{686, 786, 68, 28}));
    EXPECT_FALSE(panel().frame().animated) << "a new panel takes its frame at once";
    EXPECT_EQ(panel().fades, std::vector<double>{0.2});
    EXPECT_EQ(panel().timesOrderedFront, 1);
    EXPECT_TRUE(panel().ignoresMouse());
    EXPECT_TRUE(state().livePreviewEnabled) << "read when the dictation starts";
    EXPECT_TRUE(manager->isWatchingPointer());

    // The first audio: the same panel grows to the recording capsule in one animation, and now takes
    // clicks; nothing else about the window changes.
    manager->transitionToRecording(Mode::Hold, false);
    run();
    ASSERT_EQ(panels.made.size(), 1u);
    EXPECT_EQ(panel().frame().rect, (ScreenRect{676, 786, 88, 28}));
    EXPECT_TRUE(panel().frame().animated);
    EXPECT_FALSE(panel().ignoresMouse());
    EXPECT_EQ(panel().fades.size(), 1u);
    EXPECT_EQ(panel().timesOrderedFront, 1);
    EXPECT_EQ(panel().mounts, 1) << "the content is built once per panel";
}

TEST_F(RecordingOverlayManagerTest, ClicksReachThePillOnlyWhileItOffersAControl) {
    struct Case {
        const char* name;
        std::function<void()> show;
        bool acceptsClicks;
    };
    const Case cases[] = {
        {"initializing", [&] { manager->showInitializing(Mode::Hold, false); }, false},
        {"recording", [&] { manager->showRecording(Mode::Hold, false); }, true},
        {"transcribing", [&] { manager->showTranscribing(); }, false},
        {"an error", [&] { manager->showError("No microphone"); }, false},
        {"a notice", [&] { manager->showDismissedHint(); }, false},
        {"the update button", [&] { manager->showUpdateAvailable("2.0"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        run();
        EXPECT_EQ(panel().ignoresMouse(), !c.acceptsClicks);
    }
    EXPECT_EQ(panels.made.size(), 1u) << "one panel all along";
}

TEST_F(RecordingOverlayManagerTest, AStartResetsTheDictationButLeavesTheToastFields) {
    manager->showError("Boom");
    run();
    const auto toast = state().toastID();
    manager->showRecording(Mode::Hold, false);
    manager->updateAudioLevel(0.5f);
    run();
    defaults.set(RecordingOverlayManager::livePreviewStorageKey, true);
    manager->updatePartialTranscript("ignored: live preview was off at the start");
    manager->showRecording(Mode::Toggle, true);
    run();
    EXPECT_EQ(state().phase(), OverlayPhase::Recording);
    EXPECT_EQ(state().audioLevel(), 0);
    EXPECT_EQ(state().partialTranscript(), "");
    EXPECT_FALSE(state().pillHovering());
    EXPECT_EQ(state().errorMessage(), "Boom");
    EXPECT_EQ(state().toastID(), toast);
    EXPECT_EQ(panel().frame().rect.width, 108) << "Edit Mode";
    EXPECT_TRUE(panel().frame().animated);
}

TEST_F(RecordingOverlayManagerTest, WithoutAPillTransitionsAndModeChangesOnlyChangeTheState) {
    manager->transitionToRecording(Mode::Toggle, true);
    manager->setRecordingTriggerMode(Mode::Hold, true);
    run();
    EXPECT_TRUE(panels.made.empty());
    EXPECT_EQ(state().phase(), OverlayPhase::Recording);
    EXPECT_EQ(state().recordingTriggerMode(), Mode::Hold);
    EXPECT_TRUE(state().isCommandMode());

    startRecording();
    manager->setRecordingTriggerMode(Mode::Toggle, false);
    run();
    EXPECT_EQ(panel().frames.size(), 2u) << "laid out again";
    EXPECT_FALSE(panel().frame().animated);
}

TEST_F(RecordingOverlayManagerTest, LevelsAndNewWordsNeverTouchTheWindow) {
    defaults.set(RecordingOverlayManager::livePreviewStorageKey, true);
    startRecording();
    const size_t frames = panel().frames.size();
    for (int i = 0; i < 50; ++i) manager->updateAudioLevel(static_cast<float>(i) / 50);
    run();
    EXPECT_EQ(panel().frames.size(), frames);

    // The first words bring the transcript area (upwards, at the bottom of the screen) ...
    manager->updatePartialTranscript("Hello");
    run();
    ASSERT_EQ(panel().frames.size(), frames + 1);
    EXPECT_EQ(panel().frame().rect, (ScreenRect{530, 728, 380, 86}));
    EXPECT_TRUE(panel().frame().animated);
    EXPECT_TRUE(state().transcriptAbove);
    // ... more words only change the text ...
    manager->updatePartialTranscript("Hello there");
    manager->updatePartialTranscript("Hello there, how are you");
    run();
    EXPECT_EQ(panel().frames.size(), frames + 1);
    EXPECT_EQ(state().partialTranscript(), "Hello there, how are you");
    // ... and an empty text takes the area away.
    manager->updatePartialTranscript("");
    run();
    EXPECT_EQ(panel().frames.size(), frames + 2);
    EXPECT_EQ(panel().frame().rect, (ScreenRect{676, 786, 88, 28}));
}

TEST_F(RecordingOverlayManagerTest, AtTheTopTheTranscriptGrowsDownwards) {
    defaults.set(RecordingOverlayManager::livePreviewStorageKey, true);
    defaults.set(kPillPositionStorageKey, "top");
    startRecording();
    manager->updatePartialTranscript("Hello");
    run();
    EXPECT_EQ(panel().frame().rect, (ScreenRect{530, 56, 380, 86}));
    EXPECT_FALSE(state().transcriptAbove);
}

TEST_F(RecordingOverlayManagerTest, WithLivePreviewOffTheTranscriptIsDropped) {
    startRecording();
    manager->updatePartialTranscript("Hello");
    run();
    EXPECT_EQ(state().partialTranscript(), "");
    EXPECT_EQ(panel().frame().rect.height, 28);
}

TEST_F(RecordingOverlayManagerTest, AnErrorToastStaysSixSecondsAndOnlyTheNewestClosesThePill) {
    manager->showError("Microphone unavailable");
    run();
    ASSERT_TRUE(shown());
    EXPECT_EQ(state().phase(), OverlayPhase::Feedback);
    EXPECT_EQ(state().feedbackKind(), OverlayFeedbackKind::Error);
    EXPECT_EQ(state().errorMessage(), "Microphone unavailable");
    EXPECT_EQ(panel().frame().rect.width, 70 + 6.6 * 22);

    // The same text again at 4 s: the first timer must not close the second toast.
    at(4);
    manager->showError("Microphone unavailable");
    run();
    at(6.5);
    EXPECT_TRUE(shown());
    at(9.99);
    EXPECT_TRUE(shown());
    at(10.01);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(panel().closed);
    EXPECT_EQ(state().errorMessage(), std::nullopt);
    EXPECT_EQ(state().toastID(), std::nullopt);
    EXPECT_EQ(state().phase(), OverlayPhase::Feedback) << "closing does not change the phase";
}

// An error is said whole, however long: one that a line of the widest capsule would cut wraps, the
// capsule growing a line at a time up to six, and it stays its six seconds.
TEST_F(RecordingOverlayManagerTest, ErrorsAreShownWholeAndWrapWhenOneLineWouldCutThem) {
    manager->showError("Microphone unavailable");
    run();
    EXPECT_EQ(panel().frame().rect.height, 28);
    const std::string refusal = "Failed to start recording: Could not begin recording audio: no folder that "
                                "only you can open could be made for it.";
    manager->showError(refusal);
    run();
    EXPECT_EQ(state().errorMessage(), refusal);
    EXPECT_TRUE(state().toastWraps());
    EXPECT_EQ(panel().frame().rect.width, 430);
    EXPECT_EQ(PillMetrics::toastLines(state()), 3u);
    EXPECT_EQ(panel().frame().rect.height, 28 + 2 * 15);
    manager->showError(repeated("word ", 200));
    run();
    EXPECT_EQ(state().errorMessage(), repeated("word ", 200));
    EXPECT_EQ(PillMetrics::toastLines(state()), PillMetrics::maximumToastLines);
    const double shownAt = main.now();
    at(shownAt + 5.9);
    EXPECT_TRUE(shown());
    at(shownAt + 6.1);
    EXPECT_FALSE(shown());
}

TEST_F(RecordingOverlayManagerTest, ANoticeClosesAfterTwoSecondsUnlessAnotherToastCame) {
    manager->showDismissedHint();
    run();
    EXPECT_EQ(state().feedbackKind(), OverlayFeedbackKind::DismissedHint);
    EXPECT_EQ(state().errorMessage(), "Dismissed — recover from the Dashboard");
    at(1);
    manager->showError("Paste failed");
    run();
    at(2.5);
    EXPECT_TRUE(shown()) << "the hint's timer leaves the error alone";
    EXPECT_EQ(state().feedbackKind(), OverlayFeedbackKind::Error);
    at(6.9);
    EXPECT_TRUE(shown());
    at(7.01);
    EXPECT_FALSE(shown()) << "the error had its full six seconds";

    manager->showBasicCleanupNotice("Used basic cleanup");
    run();
    EXPECT_EQ(state().feedbackKind(), OverlayFeedbackKind::BasicCleanupFallback);
    at(8.9);
    EXPECT_TRUE(shown());
    at(9.1);
    EXPECT_FALSE(shown());
    EXPECT_EQ(state().feedbackKind(), OverlayFeedbackKind::Error) << "back to the default kind";
    EXPECT_EQ(state().errorMessage(), std::nullopt);
}

// A dictation's notice (what was not saved, a fallback) is said whole: a text that one line of the widest
// capsule would cut wraps, the capsule growing a line at a time, and it stays the time it was given.
// The other notices keep their one line and their two seconds.
TEST_F(RecordingOverlayManagerTest, ADictationsNoticeWrapsWholeAndStaysItsOwnTime) {
    const std::string notice = "Settings not saved: the disk is full. Not saved to history: the disk is full";
    manager->showNotice(notice, 5.0);
    run();
    EXPECT_EQ(state().errorMessage(), notice);
    EXPECT_TRUE(state().toastWraps());
    const ScreenRect frame = panel().frame().rect;
    EXPECT_EQ(frame.width, 430);
    // 430 less the insets is 394, 54 characters at 7.2: two lines.
    EXPECT_EQ(PillMetrics::toastLines(state()), 2u);
    EXPECT_EQ(frame.height, 28 + 15);
    EXPECT_EQ(frame.y + frame.height, 840 - 26) << "it grows upwards from its place at the bottom";
    at(4.99);
    EXPECT_TRUE(shown());
    at(5.01);
    EXPECT_FALSE(shown());

    // A short one stays one line high; the fallback's notice is one line for two seconds, as before.
    manager->showNotice("Saved", 5.0);
    run();
    EXPECT_EQ(panel().frame().rect.height, 28);
    manager->showBasicCleanupNotice(notice);
    run();
    EXPECT_FALSE(state().toastWraps());
    EXPECT_EQ(panel().frame().rect.height, 28);
    at(7.1);
    EXPECT_FALSE(shown());

    // However long, at most six lines.
    manager->showNotice(repeated("word ", 200), 5.0);
    run();
    EXPECT_EQ(PillMetrics::toastLines(state()), PillMetrics::maximumToastLines);
    EXPECT_EQ(panel().frame().rect.height, 28 + 5 * 15);
}

TEST_F(RecordingOverlayManagerTest, ANewDictationDisarmsAToastTimer) {
    manager->showError("Boom");
    run();
    at(3);
    startRecording();
    at(20);
    EXPECT_TRUE(shown());
    EXPECT_EQ(state().phase(), OverlayPhase::Recording);
}

TEST_F(RecordingOverlayManagerTest, HoverWidensARecordingPillAndBriefExitsAreIgnored) {
    startRecording();
    hover();
    EXPECT_TRUE(state().pillHovering());
    EXPECT_EQ(panel().frame().rect, (ScreenRect{648, 786, 144, 28}));
    EXPECT_TRUE(panel().frame().animated);
    int narrowed = 0;
    auto watch = panel().state->pillHovering.observe([&](bool hovering) { narrowed += hovering ? 0 : 1; });

    // Off for 0.2 s and back: the pill stays wide.
    pointer.moveTo(5, 5);
    at(0.2);
    hover();
    at(1);
    EXPECT_EQ(narrowed, 0);
    EXPECT_EQ(panel().frame().rect, (ScreenRect{648, 786, 144, 28}));

    // Off for good: narrow again 0.28 s later.
    pointer.moveTo(5, 5);
    at(1.27);
    EXPECT_TRUE(state().pillHovering());
    at(1.29);
    EXPECT_FALSE(state().pillHovering());
    EXPECT_EQ(panel().frame().rect, (ScreenRect{676, 786, 88, 28}));
}

TEST_F(RecordingOverlayManagerTest, HoverOutsideRecordingIsNotedButChangesNoFrame) {
    manager->showTranscribing();
    run();
    const size_t frames = panel().frames.size();
    hover();
    EXPECT_TRUE(state().pillHovering());
    EXPECT_EQ(panel().frames.size(), frames);
}

TEST_F(RecordingOverlayManagerTest, ThePointerIsWatchedOnlyWhileThePillIsOnScreen) {
    EXPECT_EQ(pointer.watchCount(), 0u);
    startRecording();
    EXPECT_EQ(pointer.watchCount(), 1u);
    manager->dismiss();
    run();
    EXPECT_EQ(pointer.watchCount(), 0u);
    // A pointer resting where the next pill appears counts as over it.
    pointer.moveTo(720, 800);
    startRecording();
    EXPECT_TRUE(state().pillHovering());
}

TEST_F(RecordingOverlayManagerTest, DismissClosesThePillAndTheNextShowMakesANewOne) {
    startRecording(Mode::Toggle, true);
    manager->showUpdateAvailable("3.1.0");
    run();
    EXPECT_FALSE(state().isCommandMode()) << "the update notice is no Edit Mode";
    EXPECT_EQ(state().updateVersion(), "3.1.0");
    EXPECT_EQ(panel().frame().rect.width, 210);
    manager->dismiss();
    run();
    EXPECT_FALSE(shown());
    EXPECT_TRUE(panel().closed);
    EXPECT_EQ(state().updateVersion(), "");
    EXPECT_EQ(state().phase(), OverlayPhase::UpdateAvailable) << "the phase stays until the next show";
    manager->dismiss();
    run();
    EXPECT_EQ(panels.made.size(), 1u) << "dismissing nothing does nothing";

    manager->showTranscribing();
    run();
    ASSERT_EQ(panels.made.size(), 2u);
    EXPECT_EQ(panel().mounts, 1);
    EXPECT_EQ(panel().fades, std::vector<double>{0.2});
    EXPECT_FALSE(panel().frame().animated);
}

TEST_F(RecordingOverlayManagerTest, WithoutADisplayThePanelHasNoSize) {
    screens.list.clear();
    startRecording();
    ASSERT_TRUE(shown());
    EXPECT_EQ(panel().frame().rect, ScreenRect{});
}

TEST_F(RecordingOverlayManagerTest, TheViewsButtonsCallTheControllerWhileTheManagerLives) {
    startRecording(Mode::Toggle);
    panel().actions.onCancelPressed();
    panel().actions.onStopButtonPressed();
    panel().actions.onUpdateOverlayPressed();
    EXPECT_EQ(presses, (std::vector<std::string>{"cancel", "stop", "update"}));

    manager->onStopButtonPressed = nullptr;
    panel().actions.onStopButtonPressed();
    EXPECT_EQ(presses.size(), 3u) << "an unset callback does nothing";

    const PillActions actions = panel().actions;
    manager->showError("Boom");
    run();
    manager.reset();
    actions.onCancelPressed();
    main.advance(10);
    EXPECT_EQ(presses.size(), 3u) << "buttons and timers do nothing once the manager is gone";
}

} // namespace
} // namespace talvora
