// One dictation from the shortcut to the paste, on the fake machine and the manual scheduler.
#include "ShortcutCore/ShortcutKeyCode.h"
#include "Transcription/SpeechAnalyzerEnvironment.h"
#include "app/AppName.h"
#include "app/AppState.h"
#include "app/DictationRunHarness.h"
#include "context/CopyPromptText.h"
#include "history/SavedAudioFileName.h"
#include "platform/OnDeviceLanguageModel.h"
#include "platform/fake/FakeOnDeviceSpeech.h"
#include "platform/fake/FakeSystemLocale.h"
#include "postprocessing/SmartCleanupError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using ShortcutKeyCode::kF5;
using ShortcutKeyCode::kF6;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// What the first prompt says where the desktop offers no way to type.
std::string howToAllowTyping() {
    return "Your desktop offers no remote-control permission. Giving your user write access to /dev/uinput "
           "(a "
           "udev rule) lets " +
           AppName::displayName() + " type everywhere.";
}

class AppStateDictationTest : public ::testing::Test, protected testing::DictationRunHarness {
protected:
    static ShortcutBinding key(KeyCode code, std::string display) {
        ShortcutBinding b;
        b.keyCode = code;
        b.keyDisplay = std::move(display);
        b.kind = ShortcutBindingKind::Key;
        return b;
    }
    static ShortcutBinding f6() { return key(kF6, "F6"); }

    // Hold on F5, tap on F6, shortcuts monitored; the clipboard holds the user's own text.
    AppState& startWithShortcuts() {
        AppState& s = start();
        EXPECT_EQ(s.setShortcut(ShortcutBinding::forPreset(ShortcutPreset::F5), ShortcutRole::Hold),
                  std::nullopt);
        EXPECT_EQ(s.setShortcut(f6(), ShortcutRole::Toggle), std::nullopt);
        s.startHotkeyMonitoring();
        dictation.pasteboard.writeString("user clip", {});
        return s;
    }

    // Records `seconds` of speech and stops; the engine holds its final text back, so the dictation stays
    // in transcription until the test releases it. Exactly as said: no cleanup changes the words.
    AppState& transcribingHeldBack(const std::string& finalText, double seconds) {
        AppState& s = startWithShortcuts();
        s.smartCleanupMode.set(SmartCleanupMode::Exact);
        dictation.engine->holdFinals = true;
        dictation.engine->nextFinal = finalText;
        s.toggleRecording();
        EXPECT_TRUE(waitOpen());
        speak(seconds);
        s.toggleRecording();
        settle();
        return s;
    }

    void press(KeyCode key) {
        dictation.shortcuts.keyDown(key, {});
        settle();
    }
    void release(KeyCode key) {
        dictation.shortcuts.keyUp(key, {});
        settle();
    }

    // Waits until the recorder runs and the start has asked for the application context.
    bool waitOpen() {
        const bool open = waitUntil(
            [&] { return state->audioRecorder().isRecording() && dictation.context.contextRequests > 0; });
        settle();
        return open;
    }

    // Waits until the run has ended and its delivery has decided (the copy prompt, the paste wait...).
    bool waitFinished() {
        const bool done = waitUntil([&] { return !state->isTranscribing() && !state->isRecording(); });
        settle();
        return done;
    }

    // A whole toggle dictation from the menu whose live session hears `heard`.
    void dictate(const std::string& heard) {
        dictation.engine->nextFinal = heard;
        const int contextRequests = dictation.context.contextRequests;
        state->toggleRecording();
        ASSERT_TRUE(waitUntil([&] {
            return state->audioRecorder().isRecording() &&
                   dictation.context.contextRequests > contextRequests;
        }));
        settle();
        speak(0.3);
        state->toggleRecording();
        ASSERT_TRUE(waitFinished());
    }

    std::vector<KeyChord> postedKeys() const {
        std::vector<KeyChord> out;
        for (const auto& p : dictation.keys.posted) out.push_back(p.chord);
        return out;
    }

    // The controller is idle: a new start would be taken.
    void expectIdle() {
        EXPECT_FALSE(state->isRecording());
        EXPECT_FALSE(state->isTranscribing());
        EXPECT_EQ(state->activeRecordingTriggerMode(), std::nullopt);
        EXPECT_EQ(state->currentSessionIntent(), AppState::SessionIntent::dictation());
        EXPECT_EQ(state->shortcutSessionController().activeMode, std::nullopt);
        EXPECT_FALSE(state->shortcutSessionController().toggleStopArmed);
        EXPECT_FALSE(state->hasTranscriptionTask());
        EXPECT_FALSE(state->automaticTerminationDisabled());
    }
};

// ---- The main road ----

TEST_F(AppStateDictationTest, HoldDictationRunsFromThePressToThePasteAndTheRestoredClipboard) {
    AppState& s = startWithShortcuts();
    s.shortcutStartDelay.set(0.2);
    s.shortcutStopDelay.set(0.25);
    dictation.context.snapshot.selectedText = "seen at the press";
    dictation.engine->nextFinal = std::string("hello there");
    dictation.languageModel.cleanupAnswers.push_back(SmartCleanupResponse{"Hello there.", "the prompt", 0.5});

    press(kF5);
    EXPECT_EQ(s.pendingShortcutStartMode(), RecordingTriggerMode::Hold);
    main.advance(0.19);
    EXPECT_FALSE(s.isRecording());
    main.advance(0.01);
    EXPECT_TRUE(s.isRecording());
    EXPECT_EQ(s.statusText(), "Starting...");
    EXPECT_EQ(dictation.activity.disabledCount, 1);
    ASSERT_TRUE(waitOpen());

    speak(0.5);
    EXPECT_EQ(s.statusText(), "Recording...");
    EXPECT_TRUE(dictation.overlay.saw("recording(hold,0)"));
    EXPECT_THAT(dictation.sounds.playedNames(), ElementsAre(s.startSoundName()));
    ASSERT_TRUE(dictation.engine->lastSession);
    EXPECT_GT(dictation.engine->lastSession->appendedBytes, 0u);

    release(kF5);
    EXPECT_TRUE(s.isRecording()); // the microphone stays open for the stop delay
    main.advance(0.25);
    EXPECT_FALSE(s.isRecording());
    EXPECT_TRUE(s.isTranscribing());
    ASSERT_TRUE(waitFinished());

    // Smart cleanup got the warmed session of this recording and the live session's text.
    ASSERT_THAT(dictation.languageModel.cleanupCalls, SizeIs(1));
    EXPECT_EQ(dictation.languageModel.cleanupCalls[0].request.transcript, "hello there");
    ASSERT_THAT(dictation.languageModel.prepared, SizeIs(1));
    EXPECT_EQ(dictation.languageModel.cleanupCalls[0].sessionID, dictation.languageModel.prepared[0].first);
    EXPECT_EQ(dictation.languageModel.cleanupCalls[0].timeout, 8.0);

    EXPECT_EQ(s.statusText(), "Pasted at cursor!");
    EXPECT_EQ(s.lastTranscript(), "Hello there.");
    EXPECT_EQ(s.lastRawTranscript(), "hello there");
    EXPECT_EQ(s.lastPostProcessingStatus(), "Smart on-device cleanup succeeded (0.50s)");
    EXPECT_EQ(clipboardText(), "Hello there. ");
    EXPECT_THAT(dictation.overlay.calls, ::testing::IsSupersetOf({"transcribing", "cleaningUp", "done(1)"}));
    EXPECT_TRUE(postedKeys().empty()); // the paste waits for the release check
    main.advance(0.03);
    EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
    main.advance(0.99);
    EXPECT_EQ(clipboardText(), "Hello there. ");
    main.advance(0.01);
    EXPECT_EQ(clipboardText(), "user clip");

    ASSERT_THAT(s.pipelineHistory(), SizeIs(1));
    const PipelineHistoryItem item = s.pipelineHistory()[0];
    EXPECT_EQ(item.rawTranscript, "hello there");
    EXPECT_EQ(item.postProcessedTranscript, "Hello there.");
    EXPECT_EQ(item.postProcessingPrompt, std::optional<std::string>("the prompt"));
    EXPECT_EQ(item.debugStatus, "Running post-processing"); // written before the run reads "Done"
    EXPECT_EQ(s.debugStatusMessage(), "Done");
    ASSERT_TRUE(item.audioFileName);
    EXPECT_TRUE(fs::exists(audioFolder() / *item.audioFileName));
    EXPECT_EQ(dictation.activity.disabledCount, 0);
    expectIdle();

    main.advance(1.96);
    EXPECT_EQ(s.statusText(), "Pasted at cursor!");
    main.advance(0.02); // 3 s after the delivery
    EXPECT_EQ(s.statusText(), "Ready");
}

// A desktop that reads every new clipboard text before offering it to its applications (GNOME Shell, for
// our X clipboard): keys sent before that read would paste the old contents. They wait for the read, a
// second at most; the user's clipboard comes back a second after them.
TEST_F(AppStateDictationTest, WhereTheDesktopReadsEachNewClipboardTextThePasteKeysWaitForThatRead) {
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictation.pasteboard.readsNewText = true;

    dictate("Read first.");
    main.advance(0.03); // the shortcut is up
    main.advance(0.3);
    EXPECT_TRUE(postedKeys().empty()) << "posted before the desktop had the text";
    dictation.pasteboard.pasteElsewhere();
    main.advance(0.02);
    EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
    EXPECT_EQ(clipboardText(), "Read first. ");
    main.advance(1.0);
    EXPECT_EQ(clipboardText(), "user clip");

    // A read that never shows (or went unseen) holds the keys back a second, no longer.
    main.advance(4.0);
    dictation.keys.posted.clear();
    dictate("Never read.");
    main.advance(0.03 + 0.98);
    EXPECT_TRUE(postedKeys().empty());
    main.advance(0.02);
    EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
    EXPECT_EQ(s.statusText(), "Pasted at cursor!");
}

TEST_F(AppStateDictationTest, AFallbackFromAnUnreadyWhisperIsSaidOncePerCauseAndTheTextStillArrives) {
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    AppState& s = start();
    s.smartCleanupMode.set(SmartCleanupMode::Basic); // only the engine's notices here
    const std::string key = "whisper/openai_whisper-small";
    using Phase = ModelPreparationProgress::Phase;
    auto notices = [&] {
        std::vector<std::string> out;
        for (const auto& call : dictation.overlay.calls)
            if (call.rfind("notice(", 0) == 0) out.push_back(call);
        return out;
    };

    dictation.localModels.setPreparation(key, {Phase::Downloading, 0.3, "Downloading openai_whisper-small"});
    dictate("first words");
    EXPECT_EQ(s.lastRawTranscript(), "first words"); // the speech analyser heard it
    EXPECT_THAT(notices(), ElementsAre("notice(Whisper is not ready yet: downloading the model (30%))"));
    EXPECT_FALSE(dictation.overlay.saw("done(1)"));

    // Still downloading: the same cause, no second notice.
    dictation.localModels.setPreparation(key, {Phase::Downloading, 0.6, "Downloading openai_whisper-small"});
    dictation.overlay.calls.clear();
    dictate("second words");
    EXPECT_EQ(s.lastRawTranscript(), "second words");
    EXPECT_THAT(notices(), IsEmpty());

    // The preparation failed: a new cause, said once with the failure.
    dictation.localModels.setPreparation(key, {Phase::Failed, std::nullopt, "Model not found."});
    dictation.overlay.calls.clear();
    dictate("third words");
    EXPECT_THAT(notices(), ElementsAre("notice(Whisper is not ready yet: Model not found.)"));
    dictation.overlay.calls.clear();
    dictate("fourth words");
    EXPECT_THAT(notices(), IsEmpty());
}

TEST_F(AppStateDictationTest, AHoldReleasedBeforeItsStartDelayRecordsNothing) {
    AppState& s = startWithShortcuts();
    s.shortcutStartDelay.set(0.2);
    press(kF5);
    main.advance(0.1);
    release(kF5);
    main.advance(0.5);
    settle();
    EXPECT_FALSE(s.isRecording());
    EXPECT_EQ(dictation.capture.sessionsMade(), 0);
    expectIdle();
}

TEST_F(AppStateDictationTest, TapPressedDuringTheHoldDelayOrRecordingMakesTheDictationHandsFree) {
    for (bool duringDelay : {true, false}) {
        SCOPED_TRACE(duringDelay ? "during the delay" : "while recording");
        AppState& s = startWithShortcuts();
        s.shortcutStartDelay.set(0.2);
        dictation.context.contextRequests = 0;
        press(kF5);
        if (!duringDelay) {
            main.advance(0.2);
            ASSERT_TRUE(waitOpen());
        }
        press(kF6);
        if (duringDelay) {
            EXPECT_EQ(s.pendingShortcutStartMode(), RecordingTriggerMode::Toggle);
            main.advance(0.2);
            ASSERT_TRUE(waitOpen());
        } else {
            EXPECT_TRUE(dictation.overlay.saw("triggerMode(toggle,1)"));
        }
        EXPECT_EQ(s.activeRecordingTriggerMode(), RecordingTriggerMode::Toggle);
        release(kF6);
        release(kF5);
        EXPECT_TRUE(s.isRecording()); // releasing the hold key no longer stops
        press(kF6);
        EXPECT_FALSE(s.isRecording());
        release(kF6);
        ASSERT_TRUE(waitFinished());
        expectIdle();
        state.reset();
        dictation.overlay.calls.clear();
    }
}

// Hold on Right Alt, tap on Super + Right Alt: the layout-switch chord Super+Space during a hold is no tap
// (the dictation stays on hold and the hold key's release ends it); Super tapped alone is, and the log says
// why the dictation goes on after the release.
TEST_F(AppStateDictationTest, SuperSpaceDuringAHoldIsNoTapButSuperTappedAloneGoesHandsFree) {
    namespace K = ShortcutKeyCode;
    for (bool chordWithSpace : {true, false}) {
        SCOPED_TRACE(chordWithSpace ? "Super+Space" : "Super alone");
        testing::LogCapture log;
        AppState& s = start();
        const ShortcutBinding rightAlt = ShortcutBinding::forPreset(ShortcutPreset::RightOption);
        ASSERT_EQ(s.setShortcut(rightAlt, ShortcutRole::Hold), std::nullopt);
        ASSERT_EQ(s.setShortcut(rightAlt.withAddedModifiers(ShortcutModifiers::command()), ShortcutRole::Toggle),
                  std::nullopt);
        s.startHotkeyMonitoring();
        dictation.overlay.calls.clear();
        dictation.shortcuts.modifier(K::kRightOption, true);
        ASSERT_TRUE(waitOpen());
        dictation.shortcuts.modifier(K::kCommand, true);
        if (chordWithSpace) {
            dictation.shortcuts.keyDown(K::kSpace, {K::kCommand, K::kRightOption});
            dictation.shortcuts.keyUp(K::kSpace, {K::kCommand, K::kRightOption});
        }
        dictation.shortcuts.modifier(K::kCommand, false);
        settle();
        speak(0.3);
        dictation.shortcuts.modifier(K::kRightOption, false);
        settle();
        if (chordWithSpace) {
            EXPECT_FALSE(dictation.overlay.saw("triggerMode(toggle,1)"));
            EXPECT_FALSE(log.contains("the dictation goes on hands-free"));
            ASSERT_TRUE(waitFinished()) << "the hold key's release did not stop the dictation";
        } else {
            EXPECT_TRUE(s.isRecording()) << "a tap of Super during the hold makes the dictation hands-free";
            EXPECT_EQ(s.activeRecordingTriggerMode(), RecordingTriggerMode::Toggle);
            EXPECT_TRUE(dictation.overlay.saw("triggerMode(toggle,1)"));
            EXPECT_TRUE(log.contains(s.toggleShortcut().displayName() +
                                     " was tapped during the hold: the dictation goes on hands-free until it "
                                     "is tapped again"));
            dictation.shortcuts.modifier(K::kCommand, true);
            dictation.shortcuts.modifier(K::kRightOption, true);
            settle();
            EXPECT_FALSE(s.isRecording());
            dictation.shortcuts.modifier(K::kRightOption, false);
            dictation.shortcuts.modifier(K::kCommand, false);
            ASSERT_TRUE(waitFinished());
        }
        expectIdle();
        state.reset();
    }
}

// Stopping a hands-free dictation with Super + Right Alt (Super first) is the tap shortcut only: the hold
// on Right Alt is not pressed with it, so nothing is refused, no new dictation starts while the keys are
// let go in either order, and the next chord starts the next dictation.
TEST_F(AppStateDictationTest, TheChordThatStopsAHandsFreeDictationDoesNotAlsoPressTheHold) {
    namespace K = ShortcutKeyCode;
    for (bool superLetGoFirst : {true, false}) {
        for (double stopDelay : {0.0, 0.3}) {
            SCOPED_TRACE(std::string(superLetGoFirst ? "Super let go first" : "Right Alt let go first") +
                         ", stop delay " + std::to_string(stopDelay));
            AppState& s = start();
            const ShortcutBinding rightAlt = ShortcutBinding::forPreset(ShortcutPreset::RightOption);
            ASSERT_EQ(s.setShortcut(rightAlt, ShortcutRole::Hold), std::nullopt);
            ASSERT_EQ(s.setShortcut(rightAlt.withAddedModifiers(ShortcutModifiers::command()),
                                    ShortcutRole::Toggle),
                      std::nullopt);
            s.shortcutStopDelay.set(stopDelay);
            s.smartCleanupMode.set(SmartCleanupMode::Exact);
            dictation.engine->holdFinals = true;
            dictation.engine->nextFinal = std::string("first");
            s.startHotkeyMonitoring();
            auto chord = [&](bool superFirst) {
                dictation.shortcuts.modifier(K::kCommand, true);
                dictation.shortcuts.modifier(K::kRightOption, true);
                settle();
                dictation.shortcuts.modifier(superFirst ? K::kCommand : K::kRightOption, false);
                settle();
                dictation.shortcuts.modifier(superFirst ? K::kRightOption : K::kCommand, false);
                settle();
            };
            chord(true);
            ASSERT_TRUE(waitOpen());
            EXPECT_EQ(s.activeRecordingTriggerMode(), RecordingTriggerMode::Toggle);
            speak(0.3);
            dictation.overlay.calls.clear();
            const int sessions = dictation.capture.sessionsMade();
            chord(superLetGoFirst);
            main.advance(stopDelay);
            settle();
            EXPECT_FALSE(s.isRecording());
            EXPECT_TRUE(s.isTranscribing());
            EXPECT_FALSE(dictation.overlay.saw("notice(Finish the current dictation first.)"))
                << ::testing::PrintToString(dictation.overlay.calls);
            EXPECT_EQ(dictation.capture.sessionsMade(), sessions) << "the stop started a recording";
            EXPECT_EQ(s.shortcutSessionController().activeMode, std::nullopt);
            dictation.engine->lastSession->releaseFinal();
            ASSERT_TRUE(waitFinished());
            expectIdle();

            // The next chord is a new dictation, as meant.
            dictation.context.contextRequests = 0;
            chord(true);
            ASSERT_TRUE(waitOpen());
            EXPECT_EQ(s.activeRecordingTriggerMode(), RecordingTriggerMode::Toggle);
            s.cancelDictationSession();
            settle();
            state.reset();
        }
    }
}

TEST_F(AppStateDictationTest, ShortcutActivationsAndTheMenuAreIgnoredWhileATranscriptionRuns) {
    AppState& s = startWithShortcuts();
    dictation.engine->holdFinals = true;
    dictation.engine->nextFinal = std::string("first");
    s.toggleRecording();
    ASSERT_TRUE(waitOpen());
    speak(0.3);
    s.toggleRecording();
    settle();
    ASSERT_TRUE(s.isTranscribing());

    s.toggleRecording(); // the menu
    press(kF6);
    release(kF6);
    press(kF5);
    release(kF5);
    EXPECT_FALSE(s.isRecording());
    // Each shortcut press is told, not dropped silently.
    EXPECT_EQ(std::count(dictation.overlay.calls.begin(), dictation.overlay.calls.end(),
                         "notice(Finish the current dictation first.)"),
              2);
    EXPECT_EQ(s.shortcutSessionController().activeMode, std::nullopt);

    dictation.engine->lastSession->releaseFinal();
    ASSERT_TRUE(waitFinished());
    expectIdle();
    // The next tap is taken: nothing was left waiting for a stop.
    dictation.context.contextRequests = 0;
    press(kF6);
    release(kF6);
    EXPECT_TRUE(s.isRecording());
    EXPECT_EQ(s.activeRecordingTriggerMode(), RecordingTriggerMode::Toggle);
}

// A user who goes on speaking holds the shortcut again while the last text is still being transcribed:
// nothing can record then, and the overlay says so (a silent hold loses the speech unnoticed). The last
// text, on its way meanwhile, waits for the hold to end: the held shortcut's grab takes the keys, and the
// application shows no focused field while it holds them (mousepad), so a field read then proves nothing.
TEST_F(AppStateDictationTest, ASecondHoldWhileTheLastTextIsOnItsWayIsToldAndTheTextWaitsForItsRelease) {
    struct Case {
        const char* name;
        bool grabSeen; // the X server tells that a client holds the keyboard while the key is down
        std::optional<double> releasedAfter; // seconds after the text is ready
        bool pasted;
        const char* logLine;
    };
    const Case cases[] = {
        {"released 3 s later", true, 3.0, true,
         "our shortcut is held again and its grab has the keyboard; the dictation waits for it"},
        {"still held long after", true, std::nullopt, false,
         "the focused field was read while our shortcut's grab had the keyboard; it is taken as unknown"},
        // Held keys alone (a desktop where nothing grabs them) hold nothing up: the field read stands.
        {"held where nothing grabs the keys", false, std::nullopt, true, "paste keys posted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        dictation.overlay.calls.clear();
        dictation.keys.posted.clear();
        dictation.context.focus = EditableFocus::Editable;
        dictation.context.holder = KeyboardHolder::Window;
        AppState& s = transcribingHeldBack("First words.", 0.3);
        ASSERT_TRUE(s.isTranscribing());

        press(kF5);
        EXPECT_FALSE(s.isRecording());
        EXPECT_TRUE(dictation.overlay.saw("notice(Finish the current dictation first.)"))
            << ::testing::PrintToString(dictation.overlay.calls);
        EXPECT_TRUE(log.contains("a new dictation cannot start while the last one is transcribed"));
        // The notice closes the overlay after its time; the transcription still runs, so it shows again.
        dictation.overlay.calls.clear();
        main.advance(DictationOverlay::kNoticeSeconds);
        EXPECT_THAT(dictation.overlay.calls, ElementsAre("transcribing"));

        // The X server sees a keyboard grab while the key is down (ours), and the application hides its
        // field from accessibility meanwhile.
        dictation.context.holder = c.grabSeen ? KeyboardHolder::AnotherGrab : KeyboardHolder::Window;
        if (c.grabSeen) dictation.context.focus = EditableFocus::NotEditable;
        dictation.engine->lastSession->releaseFinal();
        ASSERT_TRUE(waitFinished());
        if (c.releasedAfter) {
            main.advance(*c.releasedAfter - 0.05);
            EXPECT_TRUE(postedKeys().empty());
            EXPECT_FALSE(dictation.overlay.saw("copyPrompt(First words.,noEditableField,-)"));
            dictation.context.focus = EditableFocus::Editable;
            dictation.context.holder = KeyboardHolder::Window;
            release(kF5);
            main.advance(1.0);
        } else {
            main.advance(30.0);
            if (!c.grabSeen) {
                EXPECT_FALSE(log.contains("waits for it"));
            }
        }
        if (c.pasted) {
            EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
            EXPECT_FALSE(dictation.overlay.saw("copyPrompt(First words.,noEditableField,-)"));
        } else {
            // Keys typed into our own grab reach no one: the text is offered as not typed there, not as
            // missing a field the user had.
            EXPECT_TRUE(postedKeys().empty());
            EXPECT_TRUE(dictation.overlay.saw("copyPrompt(First words.,notTypedThere,-)"))
                << ::testing::PrintToString(dictation.overlay.calls);
        }
        EXPECT_TRUE(log.contains(c.logLine));
        if (!c.releasedAfter) {
            dictation.context.holder = KeyboardHolder::Window;
            release(kF5);
        }
        state.reset();
    }
}

TEST_F(AppStateDictationTest, ASlowMicrophoneShowsTheInitializingStateFirst) {
    AppState& s = startWithShortcuts();
    s.toggleRecording();
    ASSERT_TRUE(waitOpen());
    main.advance(0.19);
    EXPECT_FALSE(dictation.overlay.saw("initializing(toggle,0)"));
    main.advance(0.01);
    EXPECT_TRUE(dictation.overlay.saw("initializing(toggle,0)"));
    EXPECT_EQ(s.statusText(), "Starting...");
    speak(0.2);
    EXPECT_TRUE(dictation.overlay.saw("transition(toggle,0)"));
    EXPECT_FALSE(dictation.overlay.saw("recording(toggle,0)"));
    EXPECT_EQ(s.statusText(), "Recording...");
}

TEST_F(AppStateDictationTest, RepeatedStopRequestsRestartTheStopDelay) {
    AppState& s = startWithShortcuts();
    s.shortcutStopDelay.set(0.25);
    s.toggleRecording();
    ASSERT_TRUE(waitOpen());
    speak(0.2);
    s.requestStopAndTranscribe();
    main.advance(0.1);
    s.requestStopAndTranscribe();
    main.advance(0.24);
    EXPECT_TRUE(s.isRecording());
    main.advance(0.01);
    EXPECT_FALSE(s.isRecording());
    EXPECT_TRUE(s.isTranscribing());
    ASSERT_TRUE(waitFinished());
}

TEST_F(AppStateDictationTest, TheCancelKeyIsSwallowedOnlyForHandsFreeDictations) {
    AppState& s = startWithShortcuts();
    EXPECT_FALSE(dictation.shortcuts.keyDown(ShortcutKeyCode::kEscape, {})); // idle
    press(kF5);
    ASSERT_TRUE(waitOpen());
    EXPECT_FALSE(dictation.shortcuts.keyDown(ShortcutKeyCode::kEscape, {}));
    EXPECT_TRUE(s.isRecording());
    release(kF5);
    ASSERT_TRUE(waitFinished());

    press(kF6);
    release(kF6);
    ASSERT_TRUE(s.isRecording());
    EXPECT_TRUE(dictation.shortcuts.keyDown(ShortcutKeyCode::kEscape, {}));
    settle();
    EXPECT_FALSE(s.isRecording());
    EXPECT_EQ(s.statusText(), "Cancelled");
}

TEST_F(AppStateDictationTest, TheMouseButtonActsAsTheHoldShortcut) {
    AppState& s = startWithShortcuts();
    s.isMouseDictationEnabled.set(true);
    EXPECT_EQ(dictation.shortcuts.mouseButton(3, true), std::optional<bool>(true));
    settle();
    EXPECT_EQ(s.activeRecordingTriggerMode(), RecordingTriggerMode::Hold);
    ASSERT_TRUE(waitOpen());
    speak(0.2);
    EXPECT_EQ(dictation.shortcuts.mouseButton(3, false), std::optional<bool>(true));
    settle();
    EXPECT_FALSE(s.isRecording());
    ASSERT_TRUE(waitFinished());

    // During a keyboard dictation the button is passed through and does nothing.
    press(kF6);
    release(kF6);
    ASSERT_TRUE(s.isRecording());
    EXPECT_EQ(dictation.shortcuts.mouseButton(3, true), std::optional<bool>(false));
    EXPECT_EQ(dictation.shortcuts.mouseButton(3, false), std::optional<bool>(false));
    settle();
    EXPECT_TRUE(s.isRecording());
    EXPECT_EQ(s.activeRecordingTriggerMode(), RecordingTriggerMode::Toggle);
}

TEST_F(AppStateDictationTest, PartialTranscriptsReachTheOverlayAtMostEveryTenthOfASecond) {
    defaults.set(AppState::liveTranscriptPreviewStorageKey, Value(true));
    AppState& s = startWithShortcuts();
    s.toggleRecording();
    ASSERT_TRUE(waitOpen());
    auto session = dictation.engine->lastSession;
    ASSERT_TRUE(session);
    for (int i = 0; i < 10; ++i) session->sendPartial("partial " + std::to_string(i));
    main.advance(0.09);
    EXPECT_FALSE(dictation.overlay.saw("partial(partial 9)"));
    main.advance(0.02);
    std::vector<std::string> partials;
    for (const auto& call : dictation.overlay.calls)
        if (call.starts_with("partial(")) partials.push_back(call);
    EXPECT_THAT(partials, ElementsAre("partial(partial 9)"));
}

TEST_F(AppStateDictationTest, WithoutLivePreviewNoPartialCallbackIsInstalled) {
    AppState& s = startWithShortcuts();
    s.toggleRecording();
    ASSERT_TRUE(waitOpen());
    ASSERT_TRUE(dictation.engine->lastSession);
    EXPECT_FALSE(dictation.engine->lastSession->onPartialTranscript());
}

TEST_F(AppStateDictationTest, AnEngineWithoutALiveSessionTranscribesTheSavedFile) {
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictation.engine->sessionError = Error("Engine", 1, "no live sessions here");
    dictation.engine->fileResult = std::string("From the file");
    s.toggleRecording();
    ASSERT_TRUE(waitOpen());
    EXPECT_FALSE(s.hasNativeStreamingSession());
    speak(0.3);
    s.toggleRecording();
    ASSERT_TRUE(waitFinished());
    ASSERT_THAT(dictation.engine->transcribedFiles, SizeIs(1));
    EXPECT_EQ(dictation.engine->transcribedFiles[0].parent_path(), audioFolder()); // the saved copy
    EXPECT_EQ(s.lastTranscript(), "From the file");
}

TEST_F(AppStateDictationTest, ASpokenLanguageTheSpeechAnalyserCannotHearGoesToAReadyWhisperOrIsToldOnce) {
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictation.engines.setSpeechAnalyserLocales({"en-US"});
    s.transcriptionLanguage.set("de");
    const std::vector<std::string> germanNotice = {
        "German cannot be heard: System Speech can only hear English. Choose Whisper to dictate in German"};

    // Whisper not ready: the analyser transcribes, and the user is told once, not at every dictation.
    dictate("guten tag");
    dictate("guten abend");
    EXPECT_THAT(dictation.engine->sessionLanguages, ElementsAre("de", "de"));
    EXPECT_THAT(dictation.whisper->sessionLanguages, IsEmpty());
    EXPECT_EQ(s.engineNotices(), germanNotice);

    // Whisper ready: German goes to it.
    dictation.whisper->ready = true;
    dictation.whisper->nextFinal = std::string("Guten Morgen");
    dictate("what the analyser would have heard");
    EXPECT_THAT(dictation.whisper->sessionLanguages, ElementsAre("de"));
    EXPECT_EQ(s.lastTranscript(), "Guten Morgen");

    // English stays with the analyser, Whisper ready or not.
    s.transcriptionLanguage.set("en");
    dictate("good morning");
    EXPECT_THAT(dictation.engine->sessionLanguages, SizeIs(3));
    EXPECT_THAT(dictation.whisper->sessionLanguages, SizeIs(1));
    EXPECT_EQ(s.engineNotices(), germanNotice);
}

TEST_F(AppStateDictationTest, AutomaticWithAnotherSystemLanguageOrAnUnheardStoredLanguageIsNotSilent) {
    // The analyser as the platform reports it: English only.
    FakeOnDeviceSpeech speech;
    FakeSystemLocale systemLocale("de-DE");
    SpeechAnalyzerEnvironment environment{speech, systemLocale, main, "test"};
    dictation.services.speechEnvironment = &environment;

    // Automatic on a German system: the analyser would quietly hear English.
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    EXPECT_EQ(s.transcriptionLanguage(), "auto");
    EXPECT_EQ(dictation.engines.speechAnalyserLocales(), std::vector<std::string>{"en-US"});
    EXPECT_THAT(s.engineNotices(), IsEmpty());
    dictate("guten tag");
    EXPECT_EQ(s.engineNotices(),
              std::vector<std::string>{"German cannot be heard: System Speech can only hear English. "
                                       "Choose Whisper to dictate in German"});

    // A stored language the analyser cannot hear is set back to automatic at start, with a word.
    state.reset();
    systemLocale.set("en-US");
    defaults.set(AppState::transcriptionLanguageStorageKey, "fr");
    AppState& again = start();
    EXPECT_EQ(again.transcriptionLanguage(), "auto");
    EXPECT_EQ(again.engineNotices(),
              std::vector<std::string>{"French cannot be heard: System Speech can only hear English. "
                                       "Choose Whisper to dictate in French. The spoken language is now "
                                       "automatic"});
    // The fakes above end with this test: so does the controller that uses them.
    state.reset();
    dictation.services.speechEnvironment = nullptr;
}

TEST_F(AppStateDictationTest, TheOutputIsUnmutedAfterwardsOnlyWhenTheDictationMutedIt) {
    for (bool mutedBefore : {false, true}) {
        SCOPED_TRACE(mutedBefore ? "muted by the user" : "muted by the dictation");
        dictation.audio.muted = mutedBefore;
        AppState& s = startWithShortcuts();
        s.dictationAudioInterruptionEnabled.set(true);
        s.toggleRecording();
        ASSERT_TRUE(waitOpen());
        EXPECT_TRUE(dictation.audio.muted);
        speak(0.2);
        s.toggleRecording();
        EXPECT_EQ(dictation.audio.muted, mutedBefore);
        EXPECT_EQ(s.activeAudioInterruption(), std::nullopt);
        ASSERT_TRUE(waitFinished());
        state.reset();
        dictation.context.contextRequests = 0;
    }
}

TEST_F(AppStateDictationTest, MicrophonePromptAnswerStartsAParkedToggleButNotAParkedHold) {
    permissions.microphone = MicrophoneAuthorization::NotDetermined;
    AppState& s = startWithShortcuts();
    s.toggleRecording();
    ASSERT_THAT(permissions.pendingMicrophoneRequests, SizeIs(1));
    EXPECT_TRUE(s.isAwaitingMicrophonePermission());
    EXPECT_FALSE(s.isRecording());
    permissions.microphone = MicrophoneAuthorization::Authorized;
    permissions.pendingMicrophoneRequests[0](true);
    ASSERT_TRUE(waitOpen());
    EXPECT_TRUE(s.isRecording());
    EXPECT_EQ(s.activeRecordingTriggerMode(), RecordingTriggerMode::Toggle);
    s.toggleRecording();
    ASSERT_TRUE(waitFinished());

    permissions.microphone = MicrophoneAuthorization::NotDetermined;
    permissions.pendingMicrophoneRequests.clear();
    press(kF5);
    ASSERT_THAT(permissions.pendingMicrophoneRequests, SizeIs(1));
    permissions.pendingMicrophoneRequests[0](true);
    settle();
    EXPECT_FALSE(s.isRecording());
    EXPECT_EQ(s.statusText(), "Microphone access granted. Press and hold again to record.");
    main.advance(2.0);
    EXPECT_EQ(s.statusText(), "Ready");

    permissions.pendingMicrophoneRequests.clear();
    s.toggleRecording();
    ASSERT_THAT(permissions.pendingMicrophoneRequests, SizeIs(1));
    permissions.pendingMicrophoneRequests[0](false);
    settle();
    EXPECT_FALSE(s.isRecording());
    EXPECT_FALSE(s.isAwaitingMicrophonePermission());
    EXPECT_EQ(s.statusText(), "No Microphone");
    expectIdle();
}

TEST_F(AppStateDictationTest, ARecordingWithoutAudioEndsInNoAudioRecorded) {
    AppState& s = startWithShortcuts();
    s.toggleRecording();
    ASSERT_TRUE(waitOpen());
    s.toggleRecording();
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(s.errorMessage(), "No audio recorded");
    EXPECT_EQ(s.statusText(), "Error");
    EXPECT_TRUE(dictation.overlay.saw("done(0)"));
    EXPECT_THAT(s.pipelineHistory(), IsEmpty());
    EXPECT_THAT(filesIn(audioFolder()), IsEmpty());
    expectIdle();
}

TEST_F(AppStateDictationTest, EditModeManualFollowsTheHeldModifierAndNeverRefusesTheModifierKeyItself) {
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    s.isCommandModeEnabled.set(true);
    s.commandModeStyle.set(CommandModeStyle::Manual);
    dictation.context.snapshot.selectedText = "old text";

    dictate("plain"); // the modifier is not held
    EXPECT_EQ(s.pipelineHistory()[0].intent, PipelineHistoryItemIntent::dictation);

    dictation.languageModel.selectionAnswers.push_back(SmartCleanupResponse{"new text", "p", 0.1});
    dictation.shortcuts.modifier(ShortcutKeyCode::kOption, true);
    dictate("rewrite it");
    dictation.shortcuts.modifier(ShortcutKeyCode::kOption, false);
    EXPECT_EQ(s.pipelineHistory()[0].intent, PipelineHistoryItemIntent::commandManual);
    EXPECT_EQ(s.lastPostProcessingStatus(), "Edit mode succeeded (manual)");

    // The tap shortcut is the Edit Mode modifier key itself: a plain dictation, no refusal.
    ASSERT_EQ(s.setShortcut(ShortcutBinding::forPreset(ShortcutPreset::RightOption), ShortcutRole::Toggle),
              std::nullopt);
    dictate("still plain");
    EXPECT_EQ(s.pipelineHistory()[0].intent, PipelineHistoryItemIntent::dictation);
    EXPECT_EQ(s.lastTranscript(), "still plain");
}

TEST_F(AppStateDictationTest, ARecorderThatFailsReturnsTheControllerToIdleWithTheWordedError) {
    for (bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "the start fails" : "a run-time error while recording");
        dictation.capture.failToRun = atStart;
        dictation.overlay.calls.clear();
        AppState& s = startWithShortcuts();
        s.dictationAudioInterruptionEnabled.set(true);
        s.toggleRecording();
        if (!atStart) {
            ASSERT_TRUE(waitOpen());
            speak(0.2);
            dictation.capture.emitRuntimeError("The device was unplugged.");
        }
        ASSERT_TRUE(waitUntil([&] { return s.statusText() == "Error"; }));
        settle();
        ASSERT_TRUE(s.errorMessage());
        // A recording that ran and then lost its microphone says so, rather than that it could not start.
        EXPECT_TRUE(
            s.errorMessage()->starts_with(atStart ? "Failed to start recording" : "The microphone stopped"))
            << *s.errorMessage();
        // The overlay shows the failure instead of closing.
        EXPECT_FALSE(dictation.overlay.saw("done(0)"));
        ASSERT_FALSE(dictation.overlay.calls.empty());
        EXPECT_TRUE(dictation.overlay.calls.back().starts_with("error(")) << dictation.overlay.calls.back();
        EXPECT_FALSE(dictation.audio.muted);
        EXPECT_FALSE(s.hasNativeStreamingSession());
        // What was recorded before a run-time error is kept for a retry; a failed start recorded nothing.
        EXPECT_THAT(s.pipelineHistory(), SizeIs(atStart ? 0 : 1));
        expectIdle();
        state.reset();
        dictation.capture.failToRun = false;
        dictation.context.contextRequests = 0;
    }
}

TEST_F(AppStateDictationTest, ThePillsStopControlFinishesOnlyHandsFreeDictations) {
    AppState& s = startWithShortcuts();
    press(kF5);
    ASSERT_TRUE(waitOpen());
    // Long enough not to be a tap of the shortcut, which the history does not keep.
    speak(0.3);
    dictation.overlay.actions.stopPressed();
    settle();
    EXPECT_TRUE(s.isRecording()); // a hold dictation ends with its key
    release(kF5);
    ASSERT_TRUE(waitFinished());

    dictation.overlay.actions.cancelPressed(); // nothing runs: nothing happens
    settle();
    EXPECT_NE(s.statusText(), "Cancelled");

    press(kF6);
    release(kF6);
    ASSERT_TRUE(waitUntil([&] { return s.audioRecorder().isRecording(); }));
    speak(0.3);
    dictation.overlay.actions.stopPressed();
    settle();
    EXPECT_FALSE(s.isRecording());
    ASSERT_TRUE(waitFinished());
    EXPECT_THAT(s.pipelineHistory(), SizeIs(2));
}

TEST_F(AppStateDictationTest, ThePasteAgainShortcutPastesTheLastTextWithoutStartingADictation) {
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    ASSERT_EQ(s.setShortcut(key(ShortcutKeyCode::kF7, "F7"), ShortcutRole::CopyAgain), std::nullopt);
    dictate("Once more");
    main.advance(4.0);
    dictation.keys.posted.clear();
    const int sessions = dictation.capture.sessionsMade();

    press(ShortcutKeyCode::kF7);
    main.advance(0.1);
    EXPECT_TRUE(postedKeys().empty()); // the key is still down
    release(ShortcutKeyCode::kF7);
    main.advance(0.06);
    EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
    EXPECT_EQ(dictation.capture.sessionsMade(), sessions);
    EXPECT_EQ(s.shortcutSessionController().activeMode, std::nullopt);
    EXPECT_EQ(s.statusText(), "Ready");
}

TEST_F(AppStateDictationTest, TheStartAndThePasteForgetAnEarlierNoticesPendingDismissal) {
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictate("Words.");
    EXPECT_EQ(s.statusText(), "Pasted at cursor!");
    EXPECT_EQ(dictation.overlay.dismissalsCleared, 2); // when the recording began, and before "done"
}

TEST_F(AppStateDictationTest, EachApplicationIsPastedIntoWithTheKeysItTakes) {
    // Identifiers as the desktop reports them: desktop-file ids, or window classes in any case.
    const std::pair<const char*, KeyChord> cases[] = {
        {"org.example.editor", KeyChord::paste()},
        {"org.kde.konsole", KeyChord::terminalPaste()},
        {"st-256color", KeyChord::terminalPaste()},
        {"xterm", KeyChord::primarySelectionPaste()},
        {"XTerm", KeyChord::primarySelectionPaste()},
        {"debian-xterm", KeyChord::primarySelectionPaste()},
        {"debian-uxterm", KeyChord::primarySelectionPaste()},
        {"UXTerm", KeyChord::primarySelectionPaste()},
        {"URxvt", KeyChord::primarySelectionPaste()},
        {"rxvt-unicode", KeyChord::primarySelectionPaste()},
        {"Rxvt", KeyChord::primarySelectionPaste()},
        // Control+V scrolls in Emacs and types ^V in gvim: Shift+Insert pastes in both.
        {"emacs", KeyChord::primarySelectionPaste()},
        {"Emacs", KeyChord::primarySelectionPaste()},
        {"gvim", KeyChord::primarySelectionPaste()},
        {"Gvim", KeyChord::primarySelectionPaste()},
    };
    // The same keys whether the application's text field was seen or the application shows no
    // accessibility tree at all (where the user typed is where the text goes).
    for (const auto focus : {EditableFocus::Editable, EditableFocus::Unknown})
        for (const auto& [id, chord] : cases) {
            SCOPED_TRACE(std::string(id) + ", focus " + std::string(caseName(focus)));
            dictation.context.focus = focus;
            dictation.context.frontmost = FrontmostApplication{4243, "Terminal", id, "bash"};
            dictation.primarySelection.copyFromElsewhere({});
            AppState& s = startWithShortcuts();
            s.smartCleanupMode.set(SmartCleanupMode::Exact);
            dictate("ls");
            main.advance(0.05);
            EXPECT_THAT(postedKeys(), ElementsAre(chord));
            EXPECT_EQ(s.statusText(), "Pasted at cursor!");
            // The clipboard always holds the text; the primary selection only for the keys that paste it.
            EXPECT_EQ(clipboardText(), "ls");
            EXPECT_EQ(dictation.primarySelection.plainText(), chord == KeyChord::primarySelectionPaste()
                                                                  ? std::optional<std::string>("ls")
                                                                  : std::nullopt);
            main.advance(2.0);
            dictation.keys.posted.clear();
            state.reset();
        }
}

// Where the clipboard sees each paste, the keys alone are no delivery: the application must ask for the
// text after them (a clipboard manager's read right after the write does not count). Without that read
// within a short wait the text is offered for copying, and the prompt stays; a read that comes later
// still counts and closes it. The user's clipboard comes back only a second after the read, or once the
// prompt is done, never while a slow application may still paste. The run's history entry says the text
// was offered for copying while it was, and only then.
TEST_F(AppStateDictationTest, APasteCountsOnlyOnceTheApplicationAskedForTheText) {
    struct Case {
        const char* name;
        const char* application;
        bool readBeforeKeys;             // a clipboard manager copying the new text
        std::optional<double> readAfter; // seconds after the keys; where the application reads
        bool readsPrimary;               // gvim pastes the primary selection on Shift+Insert
        bool offered;
        const char* logLine;
    };
    const Case cases[] = {
        {"taken at once", "org.example.editor", false, 0.1, false, false, "paste taken by the application"},
        {"taken by Shift+Insert from the primary selection", "gvim", false, 0.1, true, false,
         "paste taken by the application"},
        {"taken 5 s late", "org.example.editor", false, 5.0, false, true,
         "paste taken by the application after the text was offered; the prompt closes"},
        {"never taken", "org.example.editor", false, std::nullopt, false, true,
         "the application did not take the paste within 2.5 s; offering the dictation for copying"},
        {"read only by a clipboard manager", "org.example.editor", true, std::nullopt, false, true,
         "the application did not take the paste within 2.5 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        dictation.context.frontmost = FrontmostApplication{4243, "Editor", c.application, "notes"};
        dictation.overlay.calls.clear();
        dictation.overlay.copyPromptShowing = false;
        dictation.keys.posted.clear();
        dictation.keys.chordsTaken = 0;
        dictation.pasteboard.seesPastes = true;
        dictation.primarySelection.seesPastes = true;
        dictation.primarySelection.copyFromElsewhere({});
        AppState& s = startWithShortcuts();
        s.smartCleanupMode.set(SmartCleanupMode::Exact);
        dictate("Words.");
        if (c.readBeforeKeys) dictation.pasteboard.pasteElsewhere();
        main.advance(0.05);
        ASSERT_EQ(postedKeys().size(), 1u);
        FakePasteboard& reader = c.readsPrimary ? dictation.primarySelection : dictation.pasteboard;
        const auto saysOffered = [&] {
            EXPECT_EQ(s.pipelineHistory().front().postProcessedTranscript, "Words.");
            return s.pipelineHistory().front().postProcessingStatus ==
                   "Preserved exact wording, skipped post-processing; offered for copying";
        };
        EXPECT_FALSE(saysOffered()) << "the application may still take it";
        if (c.readAfter) {
            main.advance(*c.readAfter);
            EXPECT_EQ(clipboardText(), "Words. ") << "the application may still paste";
            EXPECT_EQ(saysOffered(), c.offered);
            EXPECT_EQ(dictation.keys.chordsTaken, 0);
            reader.pasteElsewhere();
            settle();
            // A read in time lets the paste chord's modifiers go; a late one finds them long up.
            EXPECT_EQ(dictation.keys.chordsTaken, c.offered ? 0 : 1);
            EXPECT_FALSE(dictation.overlay.copyPromptShowing);
            EXPECT_EQ(s.pipelineHistory().front().postProcessingStatus,
                      "Preserved exact wording, skipped post-processing")
                << "taken: it reads as every pasted run";
            main.advance(AppState::clipboardRestoreDelay - 0.01);
            EXPECT_EQ(clipboardText(), "Words. ");
            main.advance(0.02);
            EXPECT_EQ(clipboardText(), "user clip");
        } else {
            main.advance(60.0);
            EXPECT_EQ(dictation.keys.chordsTaken, 0);
            EXPECT_EQ(clipboardText(), "Words. ") << "the prompt still offers it; a paste by hand gets it";
            EXPECT_TRUE(dictation.overlay.copyPromptShowing);
            EXPECT_TRUE(saysOffered());
            // The user closes the prompt: their clipboard comes back.
            dictation.overlay.dismissCopyPrompt();
            main.advance(AppState::untakenOfferLookInterval);
            EXPECT_EQ(clipboardText(), "user clip");
        }
        EXPECT_EQ(dictation.overlay.saw("copyPrompt(Words.,notTaken,-)"), c.offered);
        EXPECT_TRUE(log.contains(c.logLine));
        EXPECT_TRUE(log.contains("paste keys posted"));
        state.reset();
    }
}

// Where the clipboard cannot see a paste, the field the keys went to may report the text inserted: that is
// the paste taken, and the chord's modifiers go at once. A lone letter reported instead is the chord
// typed without its modifier: the text is offered and the user's clipboard waits. Many programs report
// nothing, and that is no answer: the paste counts as the keys went, as where nothing can tell.
TEST_F(AppStateDictationTest, WhereOnlyTheFieldCanTellItsReportOfTheTextIsThePasteTaken) {
    constexpr int kEditor = 4243;
    struct Report {
        double after; // seconds after the keys
        int process;
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<Report> reports;
        bool taken;
        bool offered;
        const char* logLine;
    };
    const Case cases[] = {
        {"the text reported", {{0.1, kEditor, "Words."}}, true, false, "paste taken by the application"},
        {"the text reported in pieces", {{0.1, kEditor, "Wo"}, {0.1, kEditor, "rds."}}, true, false,
         "paste taken by the application"},
        {"a lone letter", {{0.1, kEditor, "v"}}, false, true,
         "the application reported letters typed in place of the paste; offering the dictation for copying"},
        {"a lone letter, the text reported late",
         {{0.1, kEditor, "v"}, {5.0, kEditor, "Words."}},
         false,
         true,
         "paste taken by the application after the text was offered; the prompt closes"},
        {"nothing reported", {}, false, false,
         "the application reported nothing of the paste within 2.5 s; it counts as pasted"},
        {"the text reported by another application", {{0.1, 99, "Words."}}, false, false,
         "it counts as pasted"},
        {"a letter in another application", {{0.1, 99, "v"}}, false, false, "it counts as pasted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        dictation.context.frontmost = FrontmostApplication{kEditor, "Editor", "org.example.editor", "notes"};
        dictation.overlay.calls.clear();
        dictation.overlay.copyPromptShowing = false;
        dictation.keys.posted.clear();
        dictation.keys.chordsTaken = 0;
        AppState& s = startWithShortcuts();
        s.smartCleanupMode.set(SmartCleanupMode::Exact);
        dictate("Words.");
        dictation.accessibility.reportInsertion(kEditor, "Words."); // before the keys: the user's own
        main.advance(0.05);
        ASSERT_EQ(postedKeys().size(), 1u);
        double elapsed = 0;
        const auto advanceTo = [&](double time) {
            if (time > elapsed) main.advance(time - elapsed);
            elapsed = std::max(elapsed, time);
        };
        const double restored = AppState::clipboardRestoreDelay + 0.2;
        const auto checkRestored = [&] {
            advanceTo(restored);
            EXPECT_EQ(clipboardText(), c.offered ? "Words. " : "user clip")
                << "the user's clipboard waits only while the text may still have to be pasted by hand";
        };
        bool letGo = false;
        for (const auto& report : c.reports) {
            if (report.after > restored && elapsed <= restored) checkRestored();
            advanceTo(report.after);
            dictation.accessibility.reportInsertion(report.process, report.text);
            settle();
            if (elapsed < AppState::pasteTakenWait) letGo = dictation.keys.chordsTaken > 0;
        }
        EXPECT_EQ(letGo, c.taken) << "the chord's modifiers go once the field has the text";
        if (elapsed <= restored) checkRestored();
        advanceTo(8.0);
        EXPECT_EQ(dictation.overlay.saw("copyPrompt(Words.,notTaken,-)"), c.offered);
        EXPECT_FALSE(dictation.overlay.copyPromptShowing && !c.offered);
        const bool stillOffered = c.offered && c.reports.back().after < AppState::pasteTakenWait;
        EXPECT_EQ(s.pipelineHistory().front().postProcessingStatus,
                  stillOffered ? "Preserved exact wording, skipped post-processing; offered for copying"
                               : "Preserved exact wording, skipped post-processing");
        if (stillOffered) {
            EXPECT_EQ(clipboardText(), "Words. ") << "the prompt still offers it; a paste by hand gets it";
            dictation.overlay.dismissCopyPrompt();
            main.advance(AppState::untakenOfferLookInterval);
        }
        EXPECT_EQ(clipboardText(), "user clip");
        EXPECT_TRUE(log.contains(c.logLine));
        EXPECT_EQ(log.contains("paste taken by the application"),
                  c.taken || std::string_view(c.name).ends_with("late"));
        state.reset();
    }
}

// Copied from the prompt, the text is the user's to keep: closing the prompt brings nothing back over it.
// A new dictation before the prompt is done puts the user's clipboard back before it takes its place.
TEST_F(AppStateDictationTest, AnUntakenTextCopiedFromThePromptOrFollowedByANewOneLeavesTheRightClipboard) {
    dictation.pasteboard.seesPastes = true;
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictate("First.");
    main.advance(0.05 + AppState::pasteTakenWait);
    ASSERT_TRUE(dictation.overlay.saw("copyPrompt(First.,notTaken,-)"));
    dictation.pasteboard.writeString("First.", {}); // the prompt's Copy button
    dictation.overlay.dismissCopyPrompt();
    main.advance(1.0);
    EXPECT_EQ(clipboardText(), "First.");

    dictation.pasteboard.writeString("user clip", {});
    dictation.overlay.copyPromptShowing = false;
    dictate("Second.");
    main.advance(0.05 + AppState::pasteTakenWait);
    ASSERT_TRUE(dictation.overlay.saw("copyPrompt(Second.,notTaken,-)"));
    dictate("Third.");
    main.advance(0.05);
    dictation.pasteboard.pasteElsewhere();
    settle();
    main.advance(AppState::clipboardRestoreDelay + 0.01);
    EXPECT_EQ(clipboardText(), "user clip") << "not the second dictation";
}

// A modifier the user still holds would join the paste chord (Shift+Control+V is no paste in many
// programs): the keys wait for it to come up, as the window system reads it, and a modifier held past the
// wait leaves the text offered rather than sent into the wrong chord.
TEST_F(AppStateDictationTest, ThePasteChordWaitsForTheUsersModifiersToComeUp) {
    struct Case {
        const char* name;
        std::set<std::uint16_t> held;
        std::optional<double> releasedAfter;
        bool pasted;
    };
    const Case cases[] = {
        {"Shift let go after 1 s", {ShortcutKeyCode::kShift}, 1.0, true},
        {"Alt+Shift of a layout switch let go",
         {ShortcutKeyCode::kOption, ShortcutKeyCode::kShift},
         0.5,
         true},
        {"a letter held is no modifier", {ShortcutKeyCode::kA}, std::nullopt, true},
        {"Shift held on", {ShortcutKeyCode::kRightShift}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        dictation.overlay.calls.clear();
        dictation.keys.posted.clear();
        AppState& s = startWithShortcuts();
        s.smartCleanupMode.set(SmartCleanupMode::Exact);
        dictation.keys.pressedKeys = c.held;
        dictate("Words.");
        if (c.releasedAfter) main.after(*c.releasedAfter, [&] { dictation.keys.pressedKeys.clear(); });
        main.advance(0.05);
        if (c.releasedAfter) {
            EXPECT_TRUE(postedKeys().empty()) << "no chord while a modifier is down";
            main.advance(*c.releasedAfter);
        }
        main.advance(AppState::heldModifiersWait + 0.2);
        if (c.pasted) {
            EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
        } else {
            EXPECT_TRUE(postedKeys().empty());
            EXPECT_TRUE(dictation.overlay.saw("copyPrompt(Words.,notTypedThere,-)"));
            EXPECT_TRUE(log.contains("paste keys not posted: the user still holds a modifier key"));
            EXPECT_EQ(clipboardText(), "user clip");
        }
        dictation.keys.pressedKeys.clear();
        main.advance(2.0);
        state.reset();
    }
}

// A prompt's wait before it fades counts only while the user can act on it: not while a menu (ours or
// another application's) holds the keyboard or the pointer, nor while our shortcut is held down.
TEST_F(AppStateDictationTest, APromptIsOutOfReachWhileAMenuOrTheShortcutHasTheUser) {
    const std::pair<KeyboardHolder, bool> cases[] = {
        {KeyboardHolder::Window, false},
        {KeyboardHolder::Nobody, false},
        {KeyboardHolder::OwnMenu, true},
        {KeyboardHolder::AnotherGrab, true},
    };
    AppState& s = startWithShortcuts();
    for (const auto& [holder, outOfReach] : cases) {
        SCOPED_TRACE(static_cast<int>(holder));
        dictation.context.holder = holder;
        EXPECT_EQ(s.promptOutOfReach(), outOfReach);
    }
    dictation.context.holder = KeyboardHolder::Window;
    press(kF5);
    EXPECT_TRUE(s.promptOutOfReach()) << "the hold key is down";
    release(kF5);
    main.advance(5.0);
}

TEST_F(AppStateDictationTest, ThePrimarySelectionAXtermPastesGoesBackToTheUsersLastSelection) {
    dictation.context.frontmost = FrontmostApplication{4243, "XTerm", "debian-xterm", "bash"};
    auto userSelection = [](const std::string& text) {
        return PasteboardSnapshot{{PasteboardItem{{{std::string(pasteboardtype::kPlainText),
                                                    std::vector<std::uint8_t>(text.begin(), text.end())}}}}};
    };
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);

    // Preserved: the selection and the clipboard are the user's again a second after the paste.
    dictation.primarySelection.copyFromElsewhere(userSelection("selected with the mouse"));
    dictate("Words.");
    main.advance(0.05);
    EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::primarySelectionPaste()));
    EXPECT_EQ(dictation.primarySelection.plainText(), "Words. ");
    main.advance(1.0);
    EXPECT_EQ(dictation.primarySelection.plainText(), "selected with the mouse");
    EXPECT_EQ(clipboardText(), "user clip");

    // A selection the user makes before the restore is theirs to keep.
    dictation.keys.posted.clear();
    dictate("More words.");
    main.advance(0.05);
    dictation.primarySelection.copyFromElsewhere(userSelection("a newer selection"));
    main.advance(1.0);
    EXPECT_EQ(dictation.primarySelection.plainText(), "a newer selection");
    EXPECT_EQ(clipboardText(), "user clip");

    // Not preserved: the dictation stays in both, as on the clipboard.
    s.preserveClipboard.set(false);
    dictate("Kept.");
    main.advance(2.0);
    EXPECT_EQ(dictation.primarySelection.plainText(), "Kept. ");
    EXPECT_EQ(clipboardText(), "Kept. ");

    // Pasting again takes the same way.
    dictation.keys.posted.clear();
    dictation.primarySelection.copyFromElsewhere(userSelection("selected again"));
    s.copyLastTranscriptToPasteboard();
    main.advance(0.1);
    EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::primarySelectionPaste()));
    EXPECT_EQ(dictation.primarySelection.plainText(), "Kept. ");
}

TEST_F(AppStateDictationTest, ADictationThatCannotBePastedIsOfferedForCopyingInstead) {
    struct Case {
        const char* name;
        const char* application;
        std::function<void(testing::DictationRunHarness&)> setUp;
        bool doneShownFirst; // the failure shows only once the keys are tried
    };
    const Case cases[] = {
        {"the primary selection is refused", "xterm",
         [](auto& h) { h.dictation.primarySelection.refuseWrites = true; }, false},
        {"no primary selection on this desktop", "URxvt",
         [](auto& h) { h.dictation.services.primarySelection = nullptr; }, false},
        {"the clipboard is refused", "org.example.editor",
         [](auto& h) { h.dictation.pasteboard.refuseWrites = true; }, false},
        {"the keys cannot be posted into a terminal", "xterm",
         [](auto& h) { h.dictation.keys.failPostWith = "no keyboard access"; }, true},
        {"the keys cannot be posted into an editor", "org.example.editor",
         [](auto& h) { h.dictation.keys.failPostWith = "no keyboard access"; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dictation.context.frontmost = FrontmostApplication{4243, "App", c.application, "window"};
        dictation.primarySelection.refuseWrites = false;
        dictation.primarySelection.copyFromElsewhere({});
        dictation.services.primarySelection = &dictation.primarySelection;
        dictation.keys.failPostWith.reset();
        dictation.overlay.calls.clear();
        AppState& s = startWithShortcuts();
        s.smartCleanupMode.set(SmartCleanupMode::Exact);
        dictation.pasteboard.refuseWrites = false;
        c.setUp(*this);
        dictate("Words.");
        main.advance(0.05);
        EXPECT_EQ(s.statusText(), "Copy your dictation");
        // The field was there: the prompt says the text could not be typed, not to select one.
        EXPECT_TRUE(dictation.overlay.saw("copyPrompt(Words.,notTypedThere,-)"));
        EXPECT_EQ(dictation.overlay.saw("done(1)"), c.doneShownFirst);
        EXPECT_TRUE(postedKeys().empty());
        // Whatever was written is the user's again at once.
        EXPECT_EQ(clipboardText(), "user clip");
        EXPECT_EQ(dictation.primarySelection.plainText(), std::nullopt);
        main.advance(3.0);
        EXPECT_EQ(s.statusText(), "Ready");
        state.reset();
    }
    dictation.services.primarySelection = &dictation.primarySelection;
}

// A keyboard layout with no key for the paste chord's letter (and a target with no other paste key) is a
// cause that lasts: the prompt says so and how to mend it, and it does not fade (its reason stays).
TEST_F(AppStateDictationTest, WhereTheLayoutHasNoKeyForThePasteThePromptNamesTheCauseAndTheWayOut) {
    dictation.context.frontmost = FrontmostApplication{4243, "Konsole", "org.kde.konsole", "window"};
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictation.keys.failPostWith = "remote desktop portal: " + std::string(kNoKeyInLayoutFailure) +
                                  "that character in the current keyboard layout";
    dictate("Words.");
    main.advance(0.05);
    EXPECT_EQ(s.statusText(), "Copy your dictation");
    EXPECT_TRUE(dictation.overlay.saw("copyPrompt(Words.,noPasteKeyInLayout,-," +
                                      CopyPromptText::latinLayoutHowTo() + ")"))
        << ::testing::PrintToString(dictation.overlay.calls);
    EXPECT_TRUE(copyPromptStays(CopyPromptReason::NoPasteKeyInLayout));
    EXPECT_EQ(clipboardText(), "user clip");
}

TEST_F(AppStateDictationTest, TwoDictationsInARowReadAsTwoSentencesWithOneSpace) {
    // The analyser settles each dictation as a sentence. What the field reads before the caret when the
    // second one starts: our own paste with its trailing space, the same without it (an application that
    // trims it, or a user who deleted it), or nothing at all (no accessible text, as in a terminal).
    struct Case {
        const char* name;
        std::function<std::optional<std::string>(const std::string&)> caretContext;
    };
    const Case contexts[] = {
        {"as pasted", [](const std::string& field) { return std::optional<std::string>(field); }},
        {"trailing space trimmed",
         [](const std::string& field) {
             return std::optional<std::string>(field.substr(0, field.find_last_not_of(' ') + 1));
         }},
        {"not readable", [](const std::string&) { return std::optional<std::string>(); }},
    };
    for (const SmartCleanupMode mode : kSmartCleanupModes) {
        for (const auto& c : contexts) {
            SCOPED_TRACE(std::string(rawValue(mode)) + ", " + c.name);
            dictation.context.context.textBeforeCaret = std::nullopt;
            AppState& s = startWithShortcuts();
            s.smartCleanupMode.set(mode);
            std::string field;
            // The field gets what the clipboard holds when the paste keys go out.
            auto dictateIntoField = [&](const std::string& heard) {
                dictate(heard);
                main.advance(0.05);
                ASSERT_FALSE(postedKeys().empty());
                const std::string pasted = clipboardText();
                if (auto before = c.caretContext(field)) field = *before;
                field += pasted;
                main.advance(4.0);
                dictation.keys.posted.clear();
            };
            dictateIntoField("First one.");
            dictation.context.context.textBeforeCaret = c.caretContext(field);
            dictateIntoField("Second one.");
            EXPECT_EQ(field.substr(0, field.find_last_not_of(' ') + 1), "First one. Second one.");
            state.reset();
        }
    }
}

// An input method's composition pending when the hold starts ("ni" typed in pinyin, not yet in the field)
// is committed when the hold takes the keyboard: the dictation is fitted to the text before the caret
// as it stands at the paste, read again there.
TEST_F(AppStateDictationTest, TheDictationIsFittedToTheTextBeforeTheCaretAsItStandsAtThePaste) {
    struct Case {
        const char* name;
        std::optional<std::string> atStart;
        std::optional<std::string> atPaste;
        std::string pasted;
    };
    const Case cases[] = {
        {"a composition committed into an empty field", std::nullopt, "ni", " thanks for the call. "},
        {"a composition committed after a sentence", "Hi Sam.", "Hi Sam. ni", " thanks for the call. "},
        {"a composition committed after a sentence's end", "Hi Sam", "Hi Sam.", " Thanks for the call. "},
        {"the field emptied meanwhile", "Hi Sam", "", "Thanks for the call. "},
        {"unchanged", "Hi Sam,", "Hi Sam,", " thanks for the call. "},
        {"not readable at the paste: the start's fit stands", "Hi Sam,", std::nullopt,
         " thanks for the call. "},
        {"not readable at either", std::nullopt, std::nullopt, "Thanks for the call. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dictation.context.context.textBeforeCaret = c.atStart;
        dictation.context.textBeforeCaretNow = c.atPaste;
        dictation.context.caretTextRequests = 0;
        AppState& s = startWithShortcuts();
        s.smartCleanupMode.set(SmartCleanupMode::Exact);
        dictate("Thanks for the call.");
        main.advance(0.05);
        ASSERT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
        EXPECT_EQ(clipboardText(), c.pasted);
        EXPECT_EQ(dictation.context.caretTextRequests, 1);
        main.advance(4.0);
        dictation.keys.posted.clear();
        state.reset();
    }
}

// Where the field is not known to take text, nothing is read again: the read could only wait.
TEST_F(AppStateDictationTest, AFieldNotKnownToTakeTextIsNotReadAgainAtThePaste) {
    dictation.context.focus = EditableFocus::Unknown;
    dictation.context.context.textBeforeCaret = "Hi Sam,";
    dictation.context.textBeforeCaretNow = "Hi Sam, ni";
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictate("Thanks for the call.");
    main.advance(0.05);
    ASSERT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
    EXPECT_EQ(clipboardText(), " thanks for the call. ");
    EXPECT_EQ(dictation.context.caretTextRequests, 0);
}

// ---- Refused starts ----

TEST_F(AppStateDictationTest, RefusedStartsShowTheirTextsAndLeaveTheControllerIdle) {
    struct Case {
        const char* name;
        std::function<void(testing::DictationRunHarness&, AppState&)> setUp;
        std::optional<std::string> error;
        std::string status;
        bool errorSound;
    };
    const Case cases[] = {
        {"accessibility not trusted", [](auto& h, AppState&) { h.permissions.accessibilityTrusted = false; },
         "Accessibility permission required. Grant access in your desktop's accessibility settings.",
         "No Accessibility", false},
        {"microphone denied",
         [](auto& h, AppState&) { h.permissions.microphone = MicrophoneAuthorization::Denied; },
         "Microphone permission denied. Grant access in your desktop's privacy settings.", "No Microphone",
         false},
        {"Edit Mode modifier held without a selection",
         [](auto& h, AppState& s) {
             s.isCommandModeEnabled.set(true);
             s.commandModeStyle.set(CommandModeStyle::Manual);
             h.dictation.shortcuts.modifier(ShortcutKeyCode::kOption, true);
             h.dictation.context.snapshot.selectedText = " \n";
         },
         "Select text to transform first.", "Select text to transform first", true},
        {"Edit Mode modifier is the hold shortcut",
         [](auto&, AppState& s) {
             ASSERT_EQ(
                 s.setShortcut(ShortcutBinding::forPreset(ShortcutPreset::RightOption), ShortcutRole::Hold),
                 std::nullopt);
             s.isCommandModeEnabled.set(true);
             s.commandModeStyle.set(CommandModeStyle::Manual);
         },
         "That modifier is already the hold shortcut.", "Fix Edit Mode modifier", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        permissions.accessibilityTrusted = true;
        permissions.microphone = MicrophoneAuthorization::Authorized;
        dictation.sounds.played.clear();
        AppState& s = startWithShortcuts();
        c.setUp(*this, s);
        settle();
        s.toggleRecording();
        settle();
        EXPECT_FALSE(s.isRecording());
        EXPECT_EQ(s.errorMessage(), c.error);
        EXPECT_EQ(s.statusText(), c.status);
        EXPECT_EQ(dictation.capture.sessionsMade(), 0);
        EXPECT_EQ(!dictation.sounds.played.empty(), c.errorSound);
        expectIdle();
        if (c.errorSound) {
            main.advance(2.0);
            EXPECT_EQ(s.statusText(), "Ready");
        }
        state.reset();
        dictation.shortcuts.modifier(ShortcutKeyCode::kOption, false);
    }
}

// ---- Processing outcomes and delivery ----

TEST_F(AppStateDictationTest, ATranscriptionFailureShowsTheWordedErrorAndKeepsARetryableEntry) {
    AppState& s = startWithShortcuts();
    dictation.engine->nextFinal = std::string(); // empty live text: the saved file is transcribed
    dictation.engine->fileResult =
        fail(Error("NSURLErrorDomain", -1009, "The Internet connection appears to be offline."));
    dictation.engine->nextFinal = std::string();
    s.toggleRecording();
    ASSERT_TRUE(waitOpen());
    speak(0.3);
    s.toggleRecording();
    ASSERT_TRUE(waitFinished());

    EXPECT_EQ(dictation.engine->transcribedFiles.size(), 1u);
    EXPECT_EQ(s.statusText(), "Error");
    EXPECT_EQ(s.errorMessage(), "No internet \u2014 check connection");
    EXPECT_TRUE(dictation.overlay.saw("error(No internet \u2014 check connection)"));
    ASSERT_THAT(s.pipelineHistory(), SizeIs(1));
    const PipelineHistoryItem item = s.pipelineHistory()[0];
    EXPECT_EQ(item.postProcessingStatus, "Error: The Internet connection appears to be offline.");
    EXPECT_EQ(item.rawTranscript, "");
    ASSERT_TRUE(item.audioFileName);
    EXPECT_TRUE(fs::exists(audioFolder() / *item.audioFileName));
    EXPECT_TRUE(postedKeys().empty());
    expectIdle();
}

TEST_F(AppStateDictationTest, SmartCleanupRetriesOnceAndFallsBackToTheRuleText) {
    AppState& s = startWithShortcuts();
    dictation.languageModel.cleanupAnswers.push_back(
        fail(SmartCleanupError::unavailable(LanguageModelUnavailableReason::ModelNotReady)));
    dictation.languageModel.cleanupAnswers.push_back(
        fail(SmartCleanupError::unavailable(LanguageModelUnavailableReason::ModelNotReady)));
    dictation.engine->nextFinal = std::string("some words");
    s.toggleRecording();
    ASSERT_TRUE(waitOpen());
    speak(0.3);
    s.toggleRecording();
    ASSERT_TRUE(waitUntil([&] { return dictation.languageModel.cleanupCalls.size() == 1; }));
    settle();
    main.advance(0.39);
    EXPECT_EQ(dictation.languageModel.cleanupCalls.size(), 1u);
    main.advance(0.01);
    ASSERT_TRUE(waitFinished());
    ASSERT_THAT(dictation.languageModel.cleanupCalls, SizeIs(2));
    EXPECT_TRUE(dictation.languageModel.cleanupCalls[0].sessionID);
    EXPECT_EQ(dictation.languageModel.cleanupCalls[1].sessionID, std::nullopt);
    // The basic cleanup cleaned the text, and the model still on its way is the news.
    EXPECT_EQ(s.statusText(), "Pasted with basic cleanup");
    EXPECT_TRUE(dictation.overlay.saw("fallbackDone(4)"));
    EXPECT_EQ(s.lastPostProcessingStatus(),
              "Smart cleanup unavailable; basic cleanup used (" +
                  SmartCleanupError::unavailable(LanguageModelUnavailableReason::ModelNotReady)
                      .localizedDescription() +
                  ")");
}

TEST_F(AppStateDictationTest, WithoutAnyLanguageModelTheBasicCleanupIsPastedWithoutANotice) {
    struct Case {
        const char* name;
        Error error;
        bool preserveClipboard;
        const char* status;
    };
    const Case cases[] = {
        {"cleanup reports the device not eligible",
         SmartCleanupError::unavailable(LanguageModelUnavailableReason::DeviceNotEligible), true,
         "Pasted with basic cleanup"},
        {"the model's request fails as not eligible",
         LanguageModelGenerationError::unavailable(LanguageModelUnavailableReason::DeviceNotEligible), true,
         "Pasted with basic cleanup"},
        {"clipboard not preserved",
         SmartCleanupError::unavailable(LanguageModelUnavailableReason::DeviceNotEligible), false,
         "Copied with basic cleanup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dictation.overlay.calls.clear();
        dictation.languageModel.cleanupCalls.clear();
        AppState& s = startWithShortcuts();
        s.preserveClipboard.set(c.preserveClipboard);
        dictation.languageModel.cleanupAnswers.clear();
        dictation.languageModel.cleanupAnswers.push_back(fail(c.error));
        dictate("some words");
        // Not a transient failure: asked once, no retry pause.
        EXPECT_THAT(dictation.languageModel.cleanupCalls, SizeIs(1));
        EXPECT_EQ(s.statusText(), c.status);
        EXPECT_TRUE(dictation.overlay.saw("done(1)"));
        EXPECT_FALSE(dictation.overlay.saw("fallbackDone(4)"));
        // The run log still tells which path the text took, and where to get the model that was missing.
        EXPECT_EQ(
            s.lastPostProcessingStatus(),
            "Smart cleanup unavailable; basic cleanup used (No language model is ready. Choose and download "
            "one in Settings \u25B8 Voice & Cleanup.)");
        main.advance(3.0);
        EXPECT_EQ(s.statusText(), "Ready");
        state.reset();
    }
}

TEST_F(AppStateDictationTest, AModelThatIsMerelyNotUsableIsAnnouncedOncePerCause) {
    // The text was cleaned by the basic cleanup every time: the status says so. Why the model did not
    // clean it is told once per cause, and again only after smart cleanup has worked in between.
    struct Case {
        Error error;
        std::string notice;
    };
    const Case cases[] = {
        {SmartCleanupError::unavailable(LanguageModelUnavailableReason::ModelNotReady), "fallbackDone(4)"},
        {SmartCleanupError::unavailable(LanguageModelUnavailableReason::AppleIntelligenceNotEnabled),
         "notice(Used Basic cleanup: " +
             SmartCleanupError::unavailable(LanguageModelUnavailableReason::AppleIntelligenceNotEnabled)
                 .localizedDescription() +
             ")"},
        {SmartCleanupError::timedOut(8.0),
         "notice(Used Basic cleanup: " + SmartCleanupError::timedOut(8.0).localizedDescription() + ")"},
        {SmartCleanupError::invalidOutput("too long"),
         "notice(Used Basic cleanup: " + SmartCleanupError::invalidOutput("too long").localizedDescription() +
             ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.localizedDescription());
        AppState& s = startWithShortcuts();
        auto dictateWith = [&](std::optional<Error> error) {
            dictation.overlay.calls.clear();
            dictation.languageModel.cleanupAnswers.clear();
            for (int attempt = 0; attempt < 2; ++attempt) // a transient failure is retried once
                dictation.languageModel.cleanupAnswers.push_back(
                    error
                        ? Result<SmartCleanupResponse, Error>(fail(*error))
                        : Result<SmartCleanupResponse, Error>(SmartCleanupResponse{"Some words.", "p", 0.1}));
            dictation.engine->nextFinal = std::string("some words");
            const int contextRequests = dictation.context.contextRequests;
            s.toggleRecording();
            ASSERT_TRUE(waitUntil([&] {
                return s.audioRecorder().isRecording() && dictation.context.contextRequests > contextRequests;
            }));
            settle();
            speak(0.3);
            s.toggleRecording();
            // Time passes for the retry pause of a model that is on its way.
            ASSERT_TRUE(waitUntil([&] {
                main.advance(0.05);
                return !s.isTranscribing() && !s.isRecording();
            }));
            settle();
        };
        dictateWith(c.error);
        EXPECT_EQ(s.statusText(), "Pasted with basic cleanup");
        EXPECT_TRUE(dictation.overlay.saw(c.notice));
        EXPECT_FALSE(dictation.overlay.saw("done(1)"));

        dictateWith(c.error);
        EXPECT_EQ(s.statusText(), "Pasted with basic cleanup");
        EXPECT_FALSE(dictation.overlay.saw(c.notice)) << "the same cause is not news";
        EXPECT_TRUE(dictation.overlay.saw("done(1)"));

        dictateWith(std::nullopt);
        EXPECT_EQ(s.statusText(), "Pasted at cursor!");
        dictateWith(c.error);
        EXPECT_TRUE(dictation.overlay.saw(c.notice)) << "after smart cleanup worked, it is news again";
        state.reset();
    }
}

TEST_F(AppStateDictationTest, PressEnterIsTakenOffThePasteAndPressedAfterIt) {
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictate("Send it, press enter.");
    EXPECT_EQ(s.lastPostProcessingStatus(),
              "Preserved exact wording, skipped post-processing; detected press enter command");
    EXPECT_EQ(clipboardText(), "Send it");
    main.advance(0.03);
    EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
    main.advance(0.08);
    EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::paste(), KeyChord::pressReturn()));
    main.advance(1.0);
    EXPECT_EQ(clipboardText(), "user clip");

    // Only the command: nothing pasted, Return once the keys are up.
    dictation.keys.posted.clear();
    dictate("press enter");
    EXPECT_EQ(s.statusText(), "Pressed Enter");
    main.advance(0.03);
    EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::pressReturn()));
    EXPECT_EQ(clipboardText(), "user clip");
}

TEST_F(AppStateDictationTest, VoiceMacroReplacesTheTranscriptInEveryMode) {
    for (auto mode : {SmartCleanupMode::Smart, SmartCleanupMode::Exact}) {
        AppState& s = startWithShortcuts();
        s.smartCleanupMode.set(mode);
        s.voiceMacros.set({VoiceMacro{Uuid::random(), "Sign off!", "Best regards,\nAda"}});
        dictate("sign off");
        EXPECT_EQ(s.lastPostProcessingStatus(), "Voice macro used: Sign off!");
        EXPECT_EQ(s.lastTranscript(), "Best regards,\nAda");
        EXPECT_TRUE(dictation.languageModel.cleanupCalls.empty());
        state.reset();
    }
}

TEST_F(AppStateDictationTest, EditModeRewritesTheSelectionAndRecordsItWithoutStatistics) {
    AppState& s = startWithShortcuts();
    s.isCommandModeEnabled.set(true);
    dictation.context.snapshot.selectedText = "teh draft\n";
    dictation.languageModel.selectionAnswers.push_back(SmartCleanupResponse{"The draft", "edit prompt", 0.2});
    ASSERT_TRUE(dictation.snippets.add("draft", "DRAFT", main.wallNow()));
    dictate("fix the spelling");

    ASSERT_THAT(dictation.languageModel.selectionCalls, SizeIs(1));
    EXPECT_EQ(dictation.languageModel.selectionCalls[0].selectedText, "teh draft\n");
    EXPECT_EQ(dictation.languageModel.selectionCalls[0].command, "fix the spelling");
    EXPECT_EQ(s.lastPostProcessingStatus(), "Edit mode succeeded (automatic)");
    EXPECT_EQ(s.lastTranscript(), "The draft"); // no snippet expansion in Edit Mode
    ASSERT_THAT(s.pipelineHistory(), SizeIs(1));
    EXPECT_EQ(s.pipelineHistory()[0].intent, PipelineHistoryItemIntent::commandAutomatic);
    EXPECT_EQ(s.pipelineHistory()[0].selectedText, "teh draft\n");
    EXPECT_EQ(dictation.stats.stats().totalDictations, 0);

    // A refused answer leaves the selection as it was and says why.
    dictation.overlay.calls.clear();
    dictation.languageModel.selectionAnswers.push_back(fail(SmartCleanupError::invalidOutput(
        SmartCleanupError::kRunawayRepetition, SmartCleanupError::Feature::EditMode)));
    dictate("fix the spelling");
    EXPECT_EQ(s.lastPostProcessingStatus(), "Edit mode failed, using selected text (automatic)");
    EXPECT_EQ(s.lastTranscript(), "teh draft");
    EXPECT_TRUE(dictation.overlay.saw(
        "notice(Edit Mode kept the text: Edit Mode output was rejected: kept repeating itself)"));

    // Only blanks selected: an ordinary dictation.
    dictation.context.snapshot.selectedText = " \n\t";
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictate("plain words");
    EXPECT_THAT(dictation.languageModel.selectionCalls, SizeIs(2));
    EXPECT_EQ(s.pipelineHistory()[0].intent, PipelineHistoryItemIntent::dictation);
    EXPECT_EQ(s.lastTranscript(), "plain words");
    EXPECT_EQ(dictation.stats.stats().totalDictations, 1);
}

TEST_F(AppStateDictationTest, DeliveryBranchesKeepTheUsersClipboardWhenItIsPreserved) {
    struct Case {
        const char* name;
        std::function<void(testing::DictationRunHarness&)> setUp;
        std::string status;
        std::string overlay;
        bool accessibilityLost;
    };
    const Case cases[] = {
        {"accessibility lost",
         [](auto& h) {
             h.dictation.context.availability = AXAvailability::NotTrusted;
             h.dictation.context.focus =
                 EditableFocus::NotEditable; // nothing reads as focused without accessibility
         },
         "Accessibility permission lost", "copyPrompt(Words.,accessibilityLost,-)", true},
        {"accessibility bus not answering",
         [](auto& h) {
             h.dictation.context.availability = AXAvailability::Unavailable;
             h.dictation.context.focus = EditableFocus::NotEditable;
         },
         "Accessibility bus not answering", "copyPrompt(Words.,accessibilityLost,-)", false},
        {"own application in front",
         [](auto& h) {
             h.dictation.context.focus = EditableFocus::NotEditable;
             h.dictation.context.frontmost =
                 FrontmostApplication{1000, "Talvora", "com.talvora.Talvora", "Settings"};
         },
         "Copy your dictation", "copyPrompt(Words.,noEditableField,-)", false},
        {"no editable field", [](auto& h) { h.dictation.context.focus = EditableFocus::NotEditable; },
         "Copy your dictation", "copyPrompt(Words.,noEditableField,org.example.editor)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dictation.context.availability = AXAvailability::Available;
        dictation.context.focus = EditableFocus::Editable;
        dictation.context.frontmost =
            FrontmostApplication{4242, "Text Editor", "org.example.editor", "notes.txt"};
        dictation.overlay.calls.clear();
        dictation.keys.posted.clear();
        AppState& s = startWithShortcuts();
        s.smartCleanupMode.set(SmartCleanupMode::Exact);
        c.setUp(*this);
        dictate("Words.");
        EXPECT_EQ(s.statusText(), c.status);
        EXPECT_TRUE(dictation.overlay.saw(c.overlay));
        EXPECT_EQ(s.accessibilityLostAfterUpdate(), c.accessibilityLost);
        main.advance(2.0);
        EXPECT_EQ(clipboardText(), "user clip");
        EXPECT_TRUE(postedKeys().empty());
        main.advance(1.0);
        EXPECT_EQ(s.statusText(), "Ready");
        state.reset();
    }
}

TEST_F(AppStateDictationTest, WhereAccessibilityCannotTellTheTextIsPastedUnlessThatWouldBeBlind) {
    struct Case {
        const char* name;
        AXAvailability availability;
        bool ownApplicationInFront;
        bool pasted;
        std::string overlay; // when not pasted
        EditableFocus focus = EditableFocus::Unknown;
    };
    const Case cases[] = {
        {"no tree, accessibility working", AXAvailability::Available, false, true, ""},
        {"accessibility bus not answering", AXAvailability::Unavailable, false, true, ""},
        // A busy desktop's accessibility bus did not answer in time: its "nothing in front" is no answer.
        {"no answer in time, nothing read", AXAvailability::NoAnswer, false, true, ""},
        {"no answer in time, nothing in front read", AXAvailability::NoAnswer, false, true, "",
         EditableFocus::NotEditable},
        // Nothing is pasted into our own windows on a guess, nor without the permission.
        {"our own window in front", AXAvailability::Available, true, false,
         "copyPrompt(Words.,noEditableField,-)"},
        {"permission lost", AXAvailability::NotTrusted, false, false,
         "copyPrompt(Words.,accessibilityLost,-)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dictation.context.availability = c.availability;
        dictation.context.focus = c.focus;
        dictation.context.frontmost =
            c.ownApplicationInFront ? FrontmostApplication{1000, "Talvora", "com.talvora.Talvora", "Settings"}
                                    : FrontmostApplication{4242, "FeatherPad", "featherpad", "notes.txt"};
        dictation.overlay.calls.clear();
        dictation.keys.posted.clear();
        AppState& s = startWithShortcuts();
        s.smartCleanupMode.set(SmartCleanupMode::Exact);
        dictate("Words.");
        main.advance(0.05);
        if (c.pasted) {
            EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
            EXPECT_EQ(s.statusText(), "Pasted at cursor!");
            EXPECT_TRUE(std::none_of(dictation.overlay.calls.begin(), dictation.overlay.calls.end(),
                                     [](const std::string& call) { return call.starts_with("copyPrompt"); }));
        } else {
            EXPECT_TRUE(postedKeys().empty());
            EXPECT_TRUE(dictation.overlay.saw(c.overlay));
        }
        main.advance(2.0);
        EXPECT_EQ(clipboardText(), "user clip");
        state.reset();
    }
}

// Started and stopped from our own menu or window, the dictation is for the application the user worked
// in before it: our window gives the keyboard back to it (where the desktop does) and the text is pasted
// there; where nothing can take it, it stays with us, and the log says why.
TEST_F(AppStateDictationTest, ADictationStoppedFromOurOwnWindowGoesToTheApplicationTheUserWorksIn) {
    const FrontmostApplication own{1000, "Talvora", "com.talvora.Talvora", "Dashboard"};
    const FrontmostApplication editor{4242, "FeatherPad", "featherpad", "notes.txt"};
    struct Case {
        const char* name;
        std::optional<FrontmostApplication> userFront; // what was in front before our window
        bool keyboardReturns;
        bool menuClosesAfterStop; // the tray menu: by the delivery the user's window is in front again
        bool pasted;
        const char* logLine;
    };
    const Case cases[] = {
        {"our window gives the keyboard back", editor, true, false, true, "paste keys posted"},
        {"our menu closed before the delivery", editor, true, true, true, "paste keys posted"},
        {"no other application was ever in front", std::nullopt, true, false, false,
         "our own window has the keyboard"},
        {"the desktop gives the keyboard to none", editor, false, false, false,
         "our own window kept the keyboard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        dictation.context.availability = AXAvailability::Available;
        dictation.context.focus = EditableFocus::Unknown; // FeatherPad shows no accessibility tree
        dictation.context.frontmost = own;
        dictation.context.userFront = c.userFront;
        dictation.context.keyboardReturns = c.keyboardReturns;
        dictation.context.keyboardReturnRequests = 0;
        dictation.overlay.calls.clear();
        dictation.keys.posted.clear();
        AppState& s = startWithShortcuts();
        s.smartCleanupMode.set(SmartCleanupMode::Exact);
        if (c.menuClosesAfterStop) dictation.context.frontmostAfterStop = editor;
        dictate("Words.");
        main.advance(0.05);
        if (c.pasted) {
            EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
            EXPECT_EQ(s.statusText(), "Pasted at cursor!");
            EXPECT_EQ(dictation.context.frontmost, editor);
        } else {
            EXPECT_TRUE(postedKeys().empty());
            EXPECT_EQ(s.statusText(), "Copy your dictation");
            EXPECT_TRUE(dictation.overlay.saw("copyPrompt(Words.,noEditableField,-)"));
        }
        EXPECT_EQ(dictation.context.keyboardReturnRequests, c.menuClosesAfterStop ? 0 : 1);
        EXPECT_TRUE(log.contains(c.logLine));
        main.advance(2.0);
        EXPECT_EQ(clipboardText(), "user clip");
        state.reset();
    }
}

// A dictation made by a key while our own window has the keyboard (the user typed in our Settings or the
// dashboard's search) was made there: no other application is activated, and the text is kept for
// copying. Once the start or the stop was in our menu, a window or the pill, the dictation is for the
// application the user works in, and our window gives the keyboard back to it.
TEST_F(AppStateDictationTest, OnlyADictationStartedOrStoppedInOurInterfaceTakesTheKeyboardFromOurWindow) {
    const FrontmostApplication own{1000, "Talvora", "com.talvora.Talvora", "General — Talvora"};
    const FrontmostApplication editor{4242, "Mousepad", "org.xfce.mousepad", "notes.txt"};
    enum class Way { Key, ToggleCommand, Menu, Pill };
    struct Case {
        const char* name;
        Way start;
        Way stop;
        bool keyboardGivenBack;
    };
    const Case cases[] = {
        {"the toggle key, both ways", Way::Key, Way::Key, false},
        {"the desktop's toggle command, both ways", Way::ToggleCommand, Way::ToggleCommand, false},
        {"started by the key, finished on the pill", Way::Key, Way::Pill, true},
        {"started in our menu, stopped by the key", Way::Menu, Way::Key, true},
        {"started by the command, stopped in our menu", Way::ToggleCommand, Way::Menu, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        dictation.context.focus = EditableFocus::Editable; // the Settings' search field, or the editor's
        dictation.context.frontmost = own;
        dictation.context.userFront = editor;
        dictation.context.keyboardReturnRequests = 0;
        dictation.overlay.calls.clear();
        dictation.keys.posted.clear();
        AppState& s = startWithShortcuts();
        s.shortcutStartDelay.set(0);
        s.smartCleanupMode.set(SmartCleanupMode::Exact);
        dictation.engine->nextFinal = std::string("Words.");
        auto use = [&](Way way) {
            switch (way) {
            case Way::Key:
                press(kF6);
                release(kF6);
                break;
            case Way::ToggleCommand: s.toggleRecording(AppState::DictationControl::KeyOrCommand); break;
            case Way::Menu: s.toggleRecording(); break;
            case Way::Pill: dictation.overlay.actions.stopPressed(); break;
            }
        };
        use(c.start);
        ASSERT_TRUE(waitOpen());
        speak(0.3);
        use(c.stop);
        // A dictation started elsewhere takes the key's first press as arming its stop.
        if (c.stop == Way::Key && s.isRecording()) use(Way::Key);
        ASSERT_TRUE(waitFinished());
        // Until the delivery decided (the keys, or the offer).
        waitUntil([&] {
            main.advance(0.01);
            return !postedKeys().empty() || s.statusText() == "Copy your dictation";
        });
        EXPECT_EQ(dictation.context.keyboardReturnRequests, c.keyboardGivenBack ? 1 : 0);
        if (c.keyboardGivenBack) {
            EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
            EXPECT_EQ(dictation.context.frontmost, editor);
        } else {
            EXPECT_TRUE(postedKeys().empty());
            EXPECT_EQ(dictation.context.frontmost, own) << "another application was brought in front";
            EXPECT_EQ(s.statusText(), "Copy your dictation");
            EXPECT_TRUE(dictation.overlay.saw("copyPrompt(Words.,noEditableField,-)"));
            EXPECT_TRUE(log.contains("our own window has the keyboard; the dictation is kept for copying"));
        }
        main.advance(2.0);
        EXPECT_EQ(clipboardText(), "user clip");
        state.reset();
    }
}

// A menu of ours open when the text arrives (the user opened the tray menu right after the release)
// would take the paste keys: the paste waits for it to close and then goes to the application in front;
// a menu left open longer, and a desktop where no window has the keyboard, get the copy prompt. A menu
// opened between the decision and the keys stops them too: keys nobody could receive never count as a
// paste, and the clipboard goes back at once.
// Another application's open menu grabs the keyboard as ours does (FeatherPad's context menu, right-clicked
// just after the release): the paste waits for either to close, at the delivery and again right before the
// keys go out, and offers the text where it stays open.
TEST_F(AppStateDictationTest, KeysAMenuOfOursOrNoWindowWouldTakeAreNotSentAndTheTextIsOffered) {
    struct Case {
        const char* name;
        KeyboardHolder atDelivery;
        std::optional<double> menuClosesAfter;       // seconds after the delivery began
        std::optional<KeyboardHolder> atTheKeys;     // opened once the paste was decided, before the keys
        std::optional<double> keysHolderClosesAfter; // seconds after that
        bool pasted;
        std::string overlay; // when not pasted
        const char* logLine;
    };
    const Case cases[] = {
        {"menu closed 3 s later", KeyboardHolder::OwnMenu, 3.0, {}, {}, true, "", "paste keys posted"},
        {"menu left open",
         KeyboardHolder::OwnMenu,
         std::nullopt,
         {},
         {},
         false,
         "copyPrompt(Words.,notTypedThere,-)",
         "a menu of ours stayed open; offering"},
        {"menu opened as the keys were due",
         KeyboardHolder::Window,
         std::nullopt,
         KeyboardHolder::OwnMenu,
         {},
         false,
         "copyPrompt(Words.,notTypedThere,-)",
         "paste keys not posted: a menu of ours holds the keyboard"},
        {"menu opened as the keys were due, closed 4 s later", KeyboardHolder::Window, std::nullopt,
         KeyboardHolder::OwnMenu, 4.0, true, "", "a menu of ours holds the keyboard; the paste waits for it"},
        {"another application's menu closed 2 s later",
         KeyboardHolder::AnotherGrab,
         2.0,
         {},
         {},
         true,
         "",
         "another application holds the keyboard (a menu of its own is open); the dictation waits"},
        {"another application's menu left open",
         KeyboardHolder::AnotherGrab,
         std::nullopt,
         {},
         {},
         false,
         "copyPrompt(Words.,notTypedThere,-)",
         "another application kept the keyboard (its menu stayed open)"},
        {"another application's menu opened as the keys were due",
         KeyboardHolder::Window,
         std::nullopt,
         KeyboardHolder::AnotherGrab,
         {},
         false,
         "copyPrompt(Words.,notTypedThere,-)",
         "paste keys not posted: another application holds the keyboard"},
        {"another application's menu opened as the keys were due, closed 1 s later", KeyboardHolder::Window,
         std::nullopt, KeyboardHolder::AnotherGrab, 1.0, true, "", "paste keys posted"},
        {"no window has the keyboard",
         KeyboardHolder::Nobody,
         std::nullopt,
         {},
         {},
         false,
         "copyPrompt(Words.,noEditableField,-)",
         "no window has the keyboard; offering"},
        {"no window for a moment only", KeyboardHolder::Nobody, 0.2, {}, {}, true, "", "paste keys posted"},
        // A popover of the application in front (a rename field) holds the keyboard for that application:
        // the text goes into it at once. Closed before the keys go out, or opened over the field then, it
        // is not what the field was read in: nothing is typed into what took its place.
        {"the front application's popover holds the keyboard", KeyboardHolder::FrontPopover, std::nullopt, {},
         {}, true, "", "paste keys posted"},
        {"the popover closed as the keys were due",
         KeyboardHolder::FrontPopover,
         std::nullopt,
         KeyboardHolder::Window,
         {},
         false,
         "copyPrompt(Words.,notTypedThere,-)",
         "paste keys not posted: the popover the dictation was read in has closed"},
        {"a popover opened over the field as the keys were due",
         KeyboardHolder::Window,
         std::nullopt,
         KeyboardHolder::FrontPopover,
         {},
         false,
         "copyPrompt(Words.,notTypedThere,-)",
         "paste keys not posted: a popover opened over the field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        dictation.context.focus = EditableFocus::Unknown; // FeatherPad shows no accessibility tree
        dictation.context.frontmost = FrontmostApplication{4242, "FeatherPad", "featherpad", "notes.txt"};
        dictation.context.holder = KeyboardHolder::Window;
        dictation.overlay.calls.clear();
        dictation.keys.posted.clear();
        AppState& s = startWithShortcuts();
        s.smartCleanupMode.set(SmartCleanupMode::Exact);
        dictation.engine->nextFinal = std::string("Words.");
        s.toggleRecording();
        ASSERT_TRUE(waitOpen());
        speak(0.3);
        // The holder as it is once the text is on its way, and as it changes then.
        dictation.context.holder = c.atDelivery;
        if (c.menuClosesAfter)
            main.after(*c.menuClosesAfter, [&] { dictation.context.holder = KeyboardHolder::Window; });
        s.toggleRecording();
        ASSERT_TRUE(waitFinished());
        // Decided for the paste, which waits for the shortcut's keys to be up: the menu opens meanwhile.
        if (c.atTheKeys) {
            EXPECT_EQ(s.statusText(), "Pasted at cursor!");
            dictation.context.holder = *c.atTheKeys;
            if (c.keysHolderClosesAfter)
                main.after(*c.keysHolderClosesAfter,
                           [&] { dictation.context.holder = KeyboardHolder::Window; });
        }
        main.advance(12.0);
        if (c.pasted) {
            EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
            EXPECT_FALSE(dictation.overlay.saw("copyPrompt(Words.,notTypedThere,-)"));
        } else {
            EXPECT_TRUE(postedKeys().empty());
            EXPECT_TRUE(dictation.overlay.saw(c.overlay))
                << ::testing::PrintToString(dictation.overlay.calls);
            EXPECT_FALSE(log.contains("paste keys posted"));
            EXPECT_EQ(clipboardText(), "user clip");
        }
        EXPECT_TRUE(log.contains(c.logLine));
        state.reset();
    }
}

// What keeps a dictation from being pasted is named in the prompt and in the log: a refused consent to
// type is not a missing text field, and a front that changed since the stop, or keys that could not be
// sent, are not one either (the user had a field: the text could not be typed there).
TEST_F(AppStateDictationTest, TheCopyPromptAndTheLogSayWhyADictationWasNotPasted) {
    struct Case {
        const char* name;
        std::function<void(testing::DictationRunHarness&)> setUp;
        std::string overlay;
        const char* logLine;
    };
    const Case cases[] = {
        {"typing consent refused",
         [](auto& h) {
             h.dictation.keys.failPostWith = "the remote desktop portal has no consent";
             h.dictation.services.typingRefused = [] { return true; };
         },
         "copyPrompt(Words.,typingNotAllowed,-)", "typing into other applications was not allowed"},
        {"no way to type on this desktop",
         [](auto& h) {
             h.dictation.keys.failPostWith =
                 "the remote desktop portal has no consent, /dev/uinput is not writable";
             h.dictation.services.typingUnavailable = [] { return true; };
         },
         "copyPrompt(Words.,typingUnavailable,-," + howToAllowTyping() + ")",
         "the desktop offers no way to type into other applications"},
        {"keys failed otherwise",
         [](auto& h) { h.dictation.keys.failPostWith = "the input system is not reachable"; },
         "copyPrompt(Words.,notTypedThere,-)", "the dictation could not be pasted; offering"},
        {"no editable field", [](auto& h) { h.dictation.context.focus = EditableFocus::NotEditable; },
         "copyPrompt(Words.,noEditableField,featherpad)", "no editable field has the keyboard"},
        {"another application in front by the delivery",
         [](auto& h) {
             h.dictation.context.frontmostAfterStop = FrontmostApplication{77, "Terminal", "xterm", "~"};
         },
         "copyPrompt(Words.,notTypedThere,xterm)", "changed since the stop (featherpad, now xterm)"},
        {"another application's field in front by the delivery",
         [](auto& h) {
             h.dictation.context.focus = EditableFocus::Editable;
             h.dictation.context.frontmostAfterStop = FrontmostApplication{77, "Mousepad", "mousepad", "~"};
         },
         "copyPrompt(Words.,notTypedThere,-)", "changed since the stop (featherpad, now mousepad)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        dictation.context.availability = AXAvailability::Available;
        dictation.context.focus = EditableFocus::Unknown;
        dictation.context.frontmost = FrontmostApplication{4242, "FeatherPad", "featherpad", "notes.txt"};
        dictation.keys.failPostWith.reset();
        dictation.services.typingRefused = nullptr;
        dictation.services.typingUnavailable = nullptr;
        dictation.overlay.calls.clear();
        AppState& s = startWithShortcuts();
        s.smartCleanupMode.set(SmartCleanupMode::Exact);
        c.setUp(*this);
        dictate("Words.");
        main.advance(1.0);
        EXPECT_EQ(s.statusText(), "Copy your dictation");
        EXPECT_TRUE(dictation.overlay.saw(c.overlay)) << ::testing::PrintToString(dictation.overlay.calls);
        EXPECT_TRUE(log.contains(c.logLine));
        main.advance(2.0);
        EXPECT_EQ(clipboardText(), "user clip");
        state.reset();
    }
    dictation.keys.failPostWith.reset();
    dictation.services.typingRefused = nullptr;
    dictation.services.typingUnavailable = nullptr;
}

// On a desktop that offers no way to type, every dictation ends in the prompt that says so; how to allow
// typing is said in the first one of the run, not again in each.
TEST_F(AppStateDictationTest, HowToAllowTypingWhereTheDesktopOffersNoWayIsSaidInTheFirstPromptOnly) {
    dictation.keys.failPostWith = "the remote desktop portal has no consent, /dev/uinput is not writable";
    dictation.services.typingUnavailable = [] { return true; };
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictate("Words.");
    main.advance(1.0);
    dictate("More words.");
    main.advance(1.0);
    EXPECT_TRUE(dictation.overlay.saw("copyPrompt(Words.,typingUnavailable,-," + howToAllowTyping() + ")"))
        << ::testing::PrintToString(dictation.overlay.calls);
    EXPECT_TRUE(dictation.overlay.saw("copyPrompt(More words.,typingUnavailable,-)"))
        << ::testing::PrintToString(dictation.overlay.calls);
    state.reset();
    dictation.keys.failPostWith.reset();
    dictation.services.typingUnavailable = nullptr;
}

TEST_F(AppStateDictationTest, EnableInThePromptSwitchesTheAccessibilityInterfaceOn) {
    struct Case {
        bool accepted;
        const char* status;
        const char* logLine;
    };
    const Case cases[] = {
        {true, "Accessibility on \u2014 dictate again", "accessibility interface switched on"},
        {false, "Accessibility could not be switched on", "could not be switched on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        testing::LogCapture log;
        permissions.accessibilityInterfaceEnables = c.accepted;
        permissions.accessibilityInterfaceEnableRequests = 0;
        workspace.openedURLs.clear();
        dictation.context.availability = AXAvailability::Unavailable;
        dictation.context.focus = EditableFocus::NotEditable;
        AppState& s = startWithShortcuts();
        s.smartCleanupMode.set(SmartCleanupMode::Exact);
        dictate("Words.");
        ASSERT_TRUE(dictation.overlay.saw("copyPrompt(Words.,accessibilityLost,-)"));

        dictation.overlay.actions.regrantAccessibility();
        EXPECT_EQ(permissions.accessibilityInterfaceEnableRequests, 0); // on the main queue
        main.runPending();
        EXPECT_EQ(permissions.accessibilityInterfaceEnableRequests, 1);
        EXPECT_EQ(s.statusText(), c.status);
        EXPECT_TRUE(log.contains(c.logLine));
        // Nothing else is opened: there is no permission pane to send the user to.
        EXPECT_THAT(workspace.openedURLs, IsEmpty());
        main.advance(3.0);
        EXPECT_EQ(s.statusText(), "Ready");
        state.reset();
    }
}

// Nothing asks for the typing consent again in the login once it was refused: the prompt's Allow does.
TEST_F(AppStateDictationTest, AllowInThePromptForRefusedTypingAsksTheDesktopAgain) {
    testing::LogCapture log;
    int asks = 0;
    dictation.keys.failPostWith = "the remote desktop portal has no consent";
    dictation.services.typingRefused = [] { return true; };
    dictation.services.askForTyping = [&asks] { ++asks; };
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictate("Words.");
    main.advance(1.0);
    ASSERT_TRUE(dictation.overlay.saw("copyPrompt(Words.,typingNotAllowed,-)"))
        << ::testing::PrintToString(dictation.overlay.calls);

    dictation.overlay.actions.allowTyping();
    EXPECT_EQ(asks, 0); // on the main queue
    main.runPending();
    EXPECT_EQ(asks, 1);
    EXPECT_TRUE(log.contains("asking the desktop again for typing into other applications"));
    state.reset();
    dictation.keys.failPostWith.reset();
    dictation.services.typingRefused = nullptr;
    dictation.services.askForTyping = nullptr;
}

TEST_F(AppStateDictationTest, WithoutPreservationTheUndeliveredTextStaysOnTheClipboard) {
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    s.preserveClipboard.set(false);
    dictation.context.availability = AXAvailability::NotTrusted;
    dictation.context.focus = EditableFocus::NotEditable;
    dictate("Words.");
    EXPECT_EQ(clipboardText(), "Words. ");
    main.advance(2.0);
    EXPECT_EQ(clipboardText(), "Words. ");
}

TEST_F(AppStateDictationTest, AnEmptyResultShowsNothingToTranscribeAndLeavesTheClipboardAlone) {
    AppState& s = startWithShortcuts();
    dictate("   ");
    EXPECT_EQ(s.statusText(), "Nothing to transcribe");
    EXPECT_EQ(s.lastPostProcessingStatus(), "Skipped macros and post-processing for empty raw transcript");
    EXPECT_TRUE(dictation.overlay.saw("done(1)"));
    main.advance(1.0);
    EXPECT_TRUE(postedKeys().empty());
    EXPECT_EQ(clipboardText(), "user clip");
    EXPECT_EQ(s.lastTranscript(), "");
}

TEST_F(AppStateDictationTest, ClipboardManagersAreToldToSkipTheDictationUnlessItShouldStayInTheirHistory) {
    const std::vector<std::string> markers{std::string(pasteboardtype::kTransient),
                                           std::string(pasteboardtype::kConcealed),
                                           std::string(pasteboardtype::kAutoGenerated)};
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept in the history" : "kept out");
        AppState& s = startWithShortcuts();
        s.smartCleanupMode.set(SmartCleanupMode::Exact);
        s.keepDictationInClipboardHistory.set(keep);
        dictate("Words");
        const auto types = dictation.pasteboard.types();
        ASSERT_FALSE(types.empty());
        EXPECT_EQ(types[0], pasteboardtype::kPlainText);
        for (const auto& marker : markers)
            EXPECT_EQ(std::find(types.begin(), types.end(), marker) != types.end(), !keep) << marker;
        EXPECT_EQ(clipboardText(), "Words"); // no sentence end, no added space
        main.advance(2.0);
        state.reset();
    }
}

TEST_F(AppStateDictationTest, AnotherApplicationInFrontAtDeliveryGetsTheCopyPromptInsteadOfAPaste) {
    AppState& s = transcribingHeldBack("Words", 0.2);
    dictation.context.frontmost = FrontmostApplication{77, "Browser", "org.example.browser", "News"};
    dictation.engine->lastSession->releaseFinal();
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(s.statusText(), "Copy your dictation");
    EXPECT_TRUE(dictation.overlay.saw("copyPrompt(Words,notTypedThere,-)"));
    main.advance(1.0);
    EXPECT_TRUE(postedKeys().empty());
}

TEST_F(AppStateDictationTest, PasteAgainPastesTheLastTextWithoutTouchingTheStatus) {
    AppState& s = startWithShortcuts();
    s.copyLastTranscriptToPasteboard();
    main.advance(0.1);
    EXPECT_TRUE(postedKeys().empty());

    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictate("Again!");
    main.advance(4.0);
    ASSERT_EQ(s.statusText(), "Ready");
    dictation.keys.posted.clear();
    s.copyLastTranscriptToPasteboard();
    EXPECT_EQ(clipboardText(), "Again! ");
    main.advance(0.03);
    EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
    EXPECT_EQ(s.statusText(), "Ready");
    main.advance(1.0);
    EXPECT_EQ(clipboardText(), "user clip");
}

// ---- Replacing the previous dictation ----

class AppStateReplacementTest : public AppStateDictationTest {
protected:
    // The previous dictation, pasted into the editor a minute ago.
    void previousDictation() {
        PipelineHistoryItem item;
        item.timestamp = Date{main.wallNow().secondsSince1970 - 60};
        item.rawTranscript = "see you tomorrow";
        item.postProcessedTranscript = "See you tomorrow.";
        item.contextBundleIdentifier = "org.example.editor";
        storeEntry(item);
    }
};

TEST_F(AppStateReplacementTest, AWakeCommandReplacesThePreviousTextWhenItIsSelectedBeforeTheCaret) {
    AppState& s = startWithShortcuts();
    previousDictation();
    dictation.languageModel.commandAnswers.push_back(
        WakeCommandResponse{"See you on Friday.", true, "wake", 0.3});
    dictate("Hey Talvora make it friday");
    ASSERT_THAT(dictation.languageModel.commandCalls, SizeIs(1));
    EXPECT_EQ(dictation.languageModel.commandCalls[0].previousText, "See you tomorrow.");
    main.advance(0.03);
    settle();
    EXPECT_THAT(dictation.context.selectRequests, ElementsAre("See you tomorrow."));
    EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
    EXPECT_EQ(s.statusText(), "Pasted at cursor!");
}

TEST_F(AppStateReplacementTest, AFailedSelectionOffersTheTextInsteadOfPastingItBesideTheOld) {
    AppState& s = startWithShortcuts();
    previousDictation();
    dictation.context.selectSucceeds = false;
    dictation.languageModel.commandAnswers.push_back(
        WakeCommandResponse{"See you on Friday.", true, "wake", 0.3});
    dictate("Hey Talvora make it friday");
    main.advance(0.03);
    settle();
    EXPECT_THAT(dictation.context.selectRequests, ElementsAre("See you tomorrow."));
    EXPECT_TRUE(postedKeys().empty());
    EXPECT_EQ(s.statusText(), "Copy your dictation");
    // A field had the caret: the prompt does not ask the user to select one.
    EXPECT_TRUE(dictation.overlay.saw("copyPrompt(See you on Friday.,notTypedThere,-)"));
    main.advance(1.0);
    EXPECT_EQ(clipboardText(), "user clip"); // the user's clipboard comes back
}

// A refused answer to a wake command or a spoken transform pastes the request as spoken; the overlay
// says why, as it does when Edit Mode keeps the selection.
TEST_F(AppStateReplacementTest, ARefusedWakeCommandOrTransformPastesTheRequestAndSaysWhy) {
    AppState& s = startWithShortcuts();
    previousDictation();
    constexpr auto kWake = SmartCleanupError::Feature::WakeCommand;
    dictation.languageModel.commandAnswers.push_back(
        fail(SmartCleanupError::invalidOutput(SmartCleanupError::kRunawayRepetition, kWake)));
    dictate("Hey Talvora write a haiku");
    EXPECT_EQ(s.lastTranscript(), "write a haiku");
    EXPECT_TRUE(dictation.overlay.saw(
        "notice(Pasted the request as spoken: Wake command output was rejected: kept repeating itself)"));

    dictation.overlay.calls.clear();
    dictation.languageModel.transformAnswers.push_back(fail(SmartCleanupError::invalidOutput(
        SmartCleanupError::kInvalidText, SmartCleanupError::Feature::Transform)));
    dictate("Hey Talvora polish that");
    EXPECT_EQ(s.lastTranscript(), "polish that");
    EXPECT_TRUE(dictation.overlay.saw("notice(Pasted the request as spoken: Transform output was rejected: "
                                      "contained characters that are not valid text)"));
}

// ---- A dictation the speaker withdraws ----

TEST_F(AppStateDictationTest, ADictationWithdrawnWithNeverMindPastesNothingAndKeepsItsEntry) {
    for (auto mode : {SmartCleanupMode::Basic, SmartCleanupMode::Smart}) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        AppState& s = startWithShortcuts();
        s.smartCleanupMode.set(mode);
        const size_t entriesBefore = s.pipelineHistory().size();
        dictate("Book the flight, no wait, never mind. Press enter.");
        main.advance(1.5);
        settle();
        EXPECT_THAT(postedKeys(), IsEmpty()); // neither the paste nor the spoken Return
        EXPECT_EQ(clipboardText(), "user clip");
        EXPECT_TRUE(dictation.languageModel.cleanupCalls.empty());
        EXPECT_EQ(s.statusText(), "Cancelled");
        EXPECT_TRUE(dictation.overlay.saw("done(0)"));
        EXPECT_EQ(s.lastPostProcessingStatus(), "Cancelled by the speaker; nothing pasted");
        EXPECT_EQ(s.lastTranscript(), ""); // the paste-again shortcut cannot bring the words back
        EXPECT_EQ(dictation.stats.stats().totalDictations, 0);
        // The words and the audio stay in the run history, where the user can retry them.
        ASSERT_THAT(s.pipelineHistory(), SizeIs(entriesBefore + 1));
        const PipelineHistoryItem& entry = s.pipelineHistory()[0];
        EXPECT_EQ(entry.rawTranscript, "Book the flight, no wait, never mind.");
        EXPECT_EQ(entry.postProcessedTranscript, "");
        EXPECT_EQ(entry.postProcessingStatus, "Cancelled by the speaker; nothing pasted");
        ASSERT_TRUE(entry.audioFileName);
        EXPECT_TRUE(fs::exists(audioFolder() / *entry.audioFileName));
        expectIdle();
        main.advance(0.5);
        EXPECT_EQ(s.statusText(), "Ready");
        state.reset();
    }
}

// ---- Snippets ----

TEST_F(AppStateDictationTest, WithTheStarterSnippetsEverydayPhrasesArePastedAsSpoken) {
    // Smart cleanup is the default; the model's text goes through the snippets as the rules' text does.
    const std::pair<SmartCleanupMode, std::string> cases[] = {
        {SmartCleanupMode::Smart, "Send the intro email to my email."},
        {SmartCleanupMode::Basic, "send the intro email to my email"},
    };
    for (const auto& [mode, cleaned] : cases) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        AppState& s = startWithShortcuts(); // a fresh installation: the starters are in the store
        ASSERT_THAT(dictation.snippets.snippets(), SizeIs(2));
        if (mode != SmartCleanupMode::Smart) s.smartCleanupMode.set(mode);
        if (mode == SmartCleanupMode::Smart)
            dictation.languageModel.cleanupAnswers.push_back(SmartCleanupResponse{cleaned, "p", 0.1});
        dictate("send the intro email to my email");
        EXPECT_EQ(s.lastTranscript(), cleaned);
        main.advance(0.03);
        EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::paste()));
        EXPECT_THAT(clipboardText(), ::testing::StartsWith(cleaned)); // a finished sentence gets a space
        for (const auto& snippet : dictation.snippets.snippets()) EXPECT_EQ(snippet.usageCount, 0);
        main.advance(1.0);
        dictation.keys.posted.clear();
        state.reset();
    }
}

// ---- Scratch that ----

TEST_F(AppStateDictationTest, ScratchThatDeletesThePreviousDictationOnce) {
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictate("First words");
    main.advance(1.1);
    dictation.keys.posted.clear();

    dictate("Scratch that, press enter.");
    main.advance(0.03);
    settle();
    EXPECT_THAT(dictation.context.selectRequests, ElementsAre("First words"));
    main.advance(0.5);
    EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::deleteBackward())); // and no Return
    EXPECT_EQ(s.statusText(), "Scratched last dictation");
    EXPECT_TRUE(dictation.overlay.saw("done(0)"));
    EXPECT_EQ(s.lastTranscript(), "First words"); // a scratch is never pasted again
    ASSERT_THAT(s.pipelineHistory(), SizeIs(2));
    EXPECT_EQ(s.pipelineHistory()[0].postProcessingStatus, "Scratched last dictation");
    EXPECT_EQ(clipboardText(), "user clip");

    main.advance(1.0);
    dictate("scratch that");
    settle();
    EXPECT_EQ(s.statusText(), "Nothing to scratch");
    EXPECT_TRUE(dictation.overlay.saw("error(Nothing to scratch)"));
    EXPECT_THAT(postedKeys(), ElementsAre(KeyChord::deleteBackward()));
    main.advance(3.0);
    EXPECT_EQ(s.statusText(), "Ready");
}

TEST_F(AppStateDictationTest, AScratchWhoseDeleteKeyCouldNotBePostedIsNotRecordedAsScratched) {
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictate("First words");
    main.advance(1.1);
    dictation.keys.failPostWith = "no keyboard access";
    dictate("scratch that");
    main.advance(0.03);
    settle();
    EXPECT_EQ(s.statusText(), "Nothing to scratch");
    EXPECT_FALSE(s.previousDictationInvalidatedAt);

    // The text is still there, so the next scratch can still take it.
    dictation.keys.failPostWith.reset();
    dictate("scratch that");
    main.advance(0.03);
    settle();
    EXPECT_EQ(s.statusText(), "Scratched last dictation");
}

TEST_F(AppStateDictationTest, ScratchThatInEditModeOrSwitchedOffIsOrdinaryText) {
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    s.isScratchThatCommandEnabled.set(false);
    dictate("scratch that");
    EXPECT_EQ(s.lastTranscript(), "scratch that");
    EXPECT_TRUE(dictation.context.selectRequests.empty());
}

// ---- History ----

TEST_F(AppStateDictationTest, TheTwentyFirstEntryRemovesTheOldestEntryAndItsAudio) {
    AppState& s = startWithShortcuts();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    std::vector<std::string> names;
    for (int i = 0; i < AppState::maxPipelineHistoryCount; ++i) {
        PipelineHistoryItem item;
        item.timestamp = Date{main.wallNow().secondsSince1970 - 1000 + i};
        item.postProcessedTranscript = "entry " + std::to_string(i);
        item.audioFileName = saveRecording(0.1);
        names.push_back(*item.audioFileName);
        storeEntry(item);
    }
    dictate("Newest");
    ASSERT_THAT(s.pipelineHistory(), SizeIs(AppState::maxPipelineHistoryCount));
    EXPECT_EQ(s.pipelineHistory()[0].postProcessedTranscript, "Newest");
    EXPECT_EQ(s.pipelineHistory().back().postProcessedTranscript, "entry 1");
    EXPECT_FALSE(fs::exists(audioFolder() / names[0]));
    EXPECT_TRUE(fs::exists(audioFolder() / names[1]));
    EXPECT_THAT(filesIn(audioFolder()), SizeIs(AppState::maxPipelineHistoryCount));
}

TEST_F(AppStateDictationTest, OnlyOurOwnAudioNamesAreDeletedFromTheAudioFolder) {
    AppState& s = start();
    const fs::path outside = temp / "keep.wav";
    writeBytes(outside, 100);
    writeBytes(audioFolder() / "notes.txt", 10);
    for (const char* name : {"../keep.wav", "notes.txt", "", ".", "..", "/etc/hostname"}) {
        SCOPED_TRACE(name);
        s.deleteAudioFile(name);
    }
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(audioFolder() / "notes.txt"));
    const std::string ours = saveRecording(0.1);
    s.deleteAudioFile(ours);
    EXPECT_FALSE(fs::exists(audioFolder() / ours));
}

TEST_F(AppStateDictationTest, ConstructionTrimsTheStoredHistoryAndDeletesTheAudioOfTrimmedEntries) {
    start();
    std::vector<std::string> names;
    for (int i = 0; i < AppState::maxPipelineHistoryCount + 2; ++i) {
        PipelineHistoryItem item;
        item.timestamp = Date{main.wallNow().secondsSince1970 - 1000 + i};
        item.audioFileName = saveRecording(0.1);
        names.push_back(*item.audioFileName);
        ASSERT_TRUE(state->pipelineHistoryStore().append(item, 100));
    }
    state.reset();
    AppState& s = start();
    EXPECT_THAT(s.pipelineHistory(), SizeIs(AppState::maxPipelineHistoryCount));
    EXPECT_FALSE(fs::exists(audioFolder() / names[0]));
    EXPECT_FALSE(fs::exists(audioFolder() / names[1]));
    EXPECT_TRUE(fs::exists(audioFolder() / names[2]));
}

TEST_F(AppStateDictationTest, TheRecordingFlagFileFollowsTheRecordingAndALeftoverGoesAtLaunch) {
    const fs::path flag = paths.dataDirectory / "is-recording";
    writeBytes(flag, 5);
    AppState& s = startWithShortcuts();
    s.waitForRecordingFlagWrites();
    EXPECT_FALSE(fs::exists(flag));

    s.toggleRecording();
    ASSERT_TRUE(waitOpen());
    s.waitForRecordingFlagWrites();
    ASSERT_TRUE(fs::exists(flag));
    EXPECT_EQ(std::stod(testing::readFile(flag)), main.wallNow().secondsSince1970);
    speak(0.2);
    s.toggleRecording();
    s.waitForRecordingFlagWrites();
    EXPECT_FALSE(fs::exists(flag));
    ASSERT_TRUE(waitFinished());
}

// ---- Saved audio and history operations ----

// Only a recording the recorder handed out is saved: any other file, even one of the user's, is not the
// dictation's audio.
TEST_F(AppStateDictationTest, SavingARecordingCopiesItUnderANewNameAndRecreatesTheFolder) {
    AppState& s = start();
    ASSERT_TRUE(s.audioRecorder().startRecording(std::nullopt));
    settle();
    speak(0.1);
    std::optional<fs::path> source;
    s.audioRecorder().stopRecording([&](std::optional<fs::path> file) { source = file; });
    ASSERT_TRUE(waitUntil([&] { return source.has_value(); }));
    fs::remove_all(audioFolder());
    auto saved = s.saveAudioFile(*source);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(SavedAudioFileName::isValid(saved->fileName));
    EXPECT_EQ(saved->fileURL, audioFolder() / saved->fileName);
    EXPECT_EQ(fs::file_size(saved->fileURL), fs::file_size(*source));
    EXPECT_EQ(fs::status(saved->fileURL).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::exists(*source)); // a copy

    const fs::path other = temp / "take.wav";
    writeBytes(other, 1000);
    for (const auto& path : {temp / "missing.wav", other}) {
        testing::LogCapture log;
        EXPECT_FALSE(s.saveAudioFile(path));
        EXPECT_TRUE(log.contains("failed to persist audio file"));
    }
    EXPECT_THAT(filesIn(audioFolder()), SizeIs(1));
    s.audioRecorder().cleanup(*source);
}

TEST_F(AppStateDictationTest, DeletingHistoryEntriesTakesTheirAudioAlong) {
    AppState& s = start();
    PipelineHistoryItem kept, gone, noFile;
    kept.audioFileName = saveRecording(0.1);
    gone.audioFileName = saveRecording(0.1);
    noFile.audioFileName = SavedAudioFileName::make(Uuid::random()); // its file is already gone
    for (const auto* item : {&kept, &gone, &noFile}) storeEntry(*item);

    s.deleteHistoryEntry(Uuid::random()); // unknown: nothing changes
    EXPECT_THAT(s.pipelineHistory(), SizeIs(3));
    s.deleteHistoryEntry(gone.id);
    s.deleteHistoryEntry(noFile.id);
    ASSERT_THAT(s.pipelineHistory(), SizeIs(1));
    EXPECT_EQ(s.pipelineHistory()[0].id, kept.id);
    EXPECT_FALSE(fs::exists(audioFolder() / *gone.audioFileName));
    EXPECT_TRUE(fs::exists(audioFolder() / *kept.audioFileName));
    EXPECT_EQ(s.errorMessage(), std::nullopt);

    s.clearPipelineHistory();
    EXPECT_THAT(s.pipelineHistory(), IsEmpty());
    EXPECT_THAT(filesIn(audioFolder()), IsEmpty());
    s.clearPipelineHistory(); // an empty history stays empty, without a message
    EXPECT_EQ(s.errorMessage(), std::nullopt);
}

TEST_F(AppStateDictationTest, AHistoryStoreThatFailsLeavesTheListAndTheFilesAlone) {
    AppState& s = start();
    PipelineHistoryItem item;
    item.audioFileName = saveRecording(0.1);
    storeEntry(item);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((paths.dataDirectory / "PipelineHistory.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    s.deleteHistoryEntry(item.id);
    ASSERT_TRUE(s.errorMessage());
    EXPECT_TRUE(s.errorMessage()->starts_with("Unable to delete run history entry: "));
    s.clearPipelineHistory();
    EXPECT_TRUE(s.errorMessage()->starts_with("Unable to clear run history: "));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_THAT(s.pipelineHistory(), SizeIs(1));
    EXPECT_TRUE(fs::exists(audioFolder() / *item.audioFileName));
}

// ---- Pulled shortcut bindings ----

TEST_F(AppStateDictationTest, PulledBindingsThatWouldCompeteAreNotWritten) {
    AppState& s = start();
    const auto before = defaults.dataValue(AppState::holdShortcutStorageKey);
    const Data f5Data = ShortcutBinding::forPreset(ShortcutPreset::F5).encodedData();
    // Hold and tap on the same key.
    EXPECT_FALSE(s.applyPulledShortcutBindings({{"hold_shortcut", f5Data}, {"toggle_shortcut", f5Data}}));
    EXPECT_EQ(defaults.dataValue(AppState::holdShortcutStorageKey), before);
    // Alone it does not compete with anything.
    EXPECT_TRUE(s.applyPulledShortcutBindings({{"hold_shortcut", f5Data}}));
    EXPECT_EQ(defaults.dataValue(AppState::holdShortcutStorageKey), f5Data);
}

} // namespace
} // namespace talvora
