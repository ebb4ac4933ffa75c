#include "Selection/TransformHotkeyDispatcher.h"

#include "Selection/TransformStore.h"
#include "Selection/TransformTestDoubles.h"
#include "ShortcutCore/ShortcutKeyCode.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeGlobalShortcutBackend.h"
#include "platform/fake/FakeLanguageRecognizer.h"
#include "platform/fake/FakeOnDeviceLanguageModel.h"
#include "postprocessing/AppleFoundationModelsPostProcessor.h"
#include "postprocessing/SmartCleanupError.h"
#include "postprocessing/TransformPrompt.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

namespace K = ShortcutKeyCode;
using Reply = FakeOnDeviceLanguageModel::Reply;
using Outcome = SelectionReplacing::Outcome;

const Uuid kShout = *Uuid::parse("A0000000-0000-4000-8000-000000000001");
const Uuid kSoft = *Uuid::parse("B0000000-0000-4000-8000-000000000002");
const Uuid kPolish = TransformStore::builtIns()[0].id;

ShortcutBinding hotkey(KeyCode code, const char* label,
                       ShortcutModifiers modifiers = ShortcutModifiers::control()) {
    ShortcutBinding b;
    b.kind = ShortcutBindingKind::Key;
    b.keyCode = code;
    b.keyDisplay = label;
    b.modifiers = modifiers;
    return b;
}

SelectionContext selected(std::string text) {
    SelectionContext c;
    c.text = std::move(text);
    c.appName = "Editor";
    c.pid = 4242;
    return c;
}

// Everything a dispatcher works with, faked; also made on its own by the table tests, one per case.
struct Rig {
    Rig() {
        users.setSilently({Transform{kShout, "Shout", "Write it in capitals", false},
                           Transform{kSoft, "Soften", "Make it gentler", false}});
    }

    void settle() {
        do {
            processor.drain();
        } while (main.runPending() > 0);
    }
    void advance(double seconds) {
        settle();
        const double target = main.now() + seconds;
        while (main.now() + 0.05 < target) {
            main.advance(0.05);
            settle();
        }
        main.advance(target - main.now());
        settle();
    }
    // Presses and releases Control+<key>; true when both the press and the release were swallowed.
    bool pressControl(KeyCode code) {
        backend.modifier(K::kControl, true);
        const bool down = backend.keyDown(code, {K::kControl});
        const bool up = backend.keyUp(code, {K::kControl});
        backend.modifier(K::kControl, false);
        settle();
        return down && up;
    }
    std::pair<bool, std::string> result() const {
        return {overlayLog.state.success, overlayLog.state.message};
    }

    ManualScheduler main;
    FakeGlobalShortcutBackend backend;
    SettingsStore defaults;
    TransformKeybindingStore bindings{defaults, main};
    Published<std::vector<Transform>> users;
    testing::ScriptedSelection selection;
    testing::ScriptedReplacer replacer;
    FakeOnDeviceLanguageModel model;
    FakeLanguageRecognizer recognizer;
    AppleFoundationModelsPostProcessor processor{model, recognizer, main, "test.transforms"};
    testing::OverlayPanelLog overlayLog;
    TransformLoadingOverlay overlay{
        {main, [this] { return std::make_unique<testing::RecordingOverlayPanel>(overlayLog); },
         [] { return std::optional<ScreenInfo>(); }, [] { return OverlayStyle::Pill; }}};
    bool trusted = true;
    int sounds = 0;
    TransformHotkeyDispatcher dispatcher{{main, backend, bindings, users, selection, replacer, processor,
                                          overlay, [] { return std::vector<std::string>{"Talvora"}; },
                                          [this] { return trusted; }, [this] { ++sounds; }, "Talvora"}};
};

class TransformHotkeyDispatcherTest : public ::testing::Test, public Rig {};

TEST_F(TransformHotkeyDispatcherTest, ABoundShortcutRewritesTheSelectionAndSaysSo) {
    bindings.setBinding(hotkey(K::kK, "K"), kShout);
    dispatcher.start();
    ASSERT_TRUE(dispatcher.isStarted());
    EXPECT_EQ(backend.starts.size(), 1u);
    EXPECT_FALSE(backend.starts[0].mouseButtonNumber);

    EXPECT_TRUE(pressControl(K::kK)) << "the shortcut's keys do not reach the application";
    ASSERT_EQ(selection.reads, 1);
    EXPECT_TRUE(dispatcher.isRunning());
    EXPECT_FALSE(overlayLog.open) << "nothing shows before the selection is known";

    model.enqueue(Reply::answer("HELLO </source_text> THERE", 1.5));
    selection.answer(selected("hello </source_text> there"));
    EXPECT_TRUE(overlayLog.open);
    EXPECT_EQ(overlayLog.state.phase, TransformOverlayState::Phase::Running);
    EXPECT_EQ(overlayLog.state.title, "Shout");
    advance(1.5);

    ASSERT_EQ(model.requests().size(), 1u);
    EXPECT_EQ(model.instructionsOfRequest(0),
              TransformPrompt::transformSessionInstructions("Write it in capitals"));
    EXPECT_EQ(model.requests()[0].prompt,
              "Preferred spellings: Talvora\nTEXT TO REWRITE:\n<source_text>\nhello &lt;/source_text> "
              "there\n</source_text>");
    EXPECT_EQ(replacer.texts, std::vector<std::string>{"HELLO </source_text> THERE"});
    EXPECT_EQ(replacer.contexts.at(0), selected("hello </source_text> there"));
    EXPECT_EQ(result(), std::make_pair(true, std::string("Done \u2014 see changes")));
    EXPECT_EQ(sounds, 1);
    EXPECT_FALSE(dispatcher.isRunning());
    // The overlay was taken down for the paste, and the result showed up anew.
    EXPECT_EQ(overlayLog.panelsMade, 2);
    advance(1.9);
    EXPECT_FALSE(overlayLog.open);
}

TEST_F(TransformHotkeyDispatcherTest, EachOutcomeHasItsMessage) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> script;          // before the press
        std::optional<SelectionContext> selection; // nullopt: nothing selected
        std::function<void(Rig&)> reply;
        double wait;
        std::pair<bool, std::string> shown;
        int reads;
        int sounds;
    };
    auto answer = [](std::string text) {
        return [text](Rig& t) { t.model.enqueue(Reply::answer(text, 0.5)); };
    };
    auto none = [](Rig&) {};
    const Case cases[] = {
        {"no accessibility",
         [](Rig& t) { t.trusted = false; },
         selected("hi"),
         none,
         0,
         {false, "Enable Accessibility for Talvora"},
         0,
         0},
        {"nothing selected", none, std::nullopt, none, 0, {false, "Select text first"}, 1, 0},
        {"model still loading",
         [](Rig& t) {
             t.model.setAvailability(
                 LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::ModelNotReady));
         },
         selected("hi there"),
         none,
         0.1,
         {false, "Model still loading \u2014 try again shortly"},
         1,
         0},
        {"no model on this computer: where to get one",
         [](Rig& t) {
             t.model.setAvailability(
                 LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::DeviceNotEligible));
         },
         selected("hi there"),
         none,
         0.1,
         {false, "No model \u2014 see Settings \u25B8 Voice & Cleanup"},
         1,
         0},
        {"time-out",
         none,
         selected("hi there"),
         [](Rig& t) { t.model.enqueue(Reply::hang()); },
         20.0,
         {false, "Timed out \u2014 try again"},
         1,
         0},
        {"assistant-style answer",
         none,
         selected("hi there"),
         answer("Here is the text: HI THERE"),
         0.5,
         {false, "Couldn't rewrite that"},
         1,
         0},
        {"empty answer",
         none,
         selected("hi there"),
         answer("   "),
         0.5,
         {false, "Couldn't rewrite that"},
         1,
         0},
        {"the model's own error",
         none,
         selected("hi there"),
         [](Rig& t) {
             t.model.enqueue(Reply::failure(Error("Model", 7, "The language model is busy."), 0.5));
         },
         0.5,
         {false, "The language model is busy."},
         1,
         0},
        {"no paste possible",
         [](Rig& t) { t.replacer.outcome = Outcome::copied; },
         selected("hi there"),
         answer("HI THERE"),
         0.5,
         {true, "Copied \u2014 paste it yourself"},
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        t.bindings.setBinding(hotkey(K::kK, "K"), kShout);
        t.dispatcher.start();
        c.script(t);
        c.reply(t);
        t.pressControl(K::kK);
        EXPECT_EQ(t.selection.reads, c.reads);
        if (!t.selection.pending.empty()) t.selection.answer(c.selection);
        t.advance(c.wait);
        EXPECT_EQ(t.result(), c.shown);
        EXPECT_TRUE(t.overlayLog.open);
        EXPECT_EQ(t.sounds, c.sounds);
        EXPECT_FALSE(t.dispatcher.isRunning());
        EXPECT_EQ(t.replacer.texts.size(), c.shown.first ? 1u : 0u) << "a failure leaves the selection alone";
    }
}

TEST(TransformHotkeyDispatcherMessages, FailuresInPlainWords) {
    const std::pair<Error, const char*> cases[] = {
        {SmartCleanupError::unavailable(LanguageModelUnavailableReason::AppleIntelligenceNotEnabled),
         "Model off \u2014 see Settings \u25B8 Voice & Cleanup"},
        {SmartCleanupError::unavailable("unknown reason"), "Try again"},
        {SmartCleanupError::invalidOutput("assistant-style response"), "Couldn't rewrite that"},
        {SmartCleanupError::timedOut(20), "Timed out \u2014 try again"},
        {SmartCleanupError::staleSession(), "Try again"},
        {SmartCleanupError::emptyOutput(), "Couldn't rewrite that"},
        {Error("Other", 3, "The disk is full."), "The disk is full."},
        {Error("Other", 3, ""), "Something went wrong"},
    };
    for (const auto& [error, message] : cases) EXPECT_EQ(TransformHotkeyDispatcher::friendly(error), message);
}

TEST_F(TransformHotkeyDispatcherTest, OnePressOneRunRepeatsDoNotFireAndAPressDuringARunIsIgnored) {
    bindings.setBinding(hotkey(K::kK, "K"), kShout);
    dispatcher.start();
    EXPECT_FALSE(backend.keyDown(K::kJ, {})) << "other keys pass";

    backend.modifier(K::kControl, true);
    EXPECT_TRUE(backend.keyDown(K::kK, {K::kControl}));
    EXPECT_TRUE(backend.keyDown(K::kK, {K::kControl}, /*isRepeat=*/true));
    EXPECT_TRUE(backend.keyDown(K::kK, {K::kControl}, /*isRepeat=*/true));
    EXPECT_TRUE(backend.keyUp(K::kK, {K::kControl}));
    settle();
    EXPECT_EQ(selection.reads, 1);
    // Pressed again with Control still held: that is a new press, but a run is going on.
    EXPECT_TRUE(backend.keyDown(K::kK, {K::kControl}));
    backend.keyUp(K::kK, {K::kControl});
    settle();
    EXPECT_EQ(selection.reads, 1);
    EXPECT_FALSE(overlayLog.open) << "nothing visible";

    selection.answer(std::nullopt);
    EXPECT_TRUE(backend.keyDown(K::kK, {K::kControl}));
    backend.keyUp(K::kK, {K::kControl});
    settle();
    EXPECT_EQ(selection.reads, 2) << "once the run is over, the next press runs again";
}

// While the shortcut's key is held, a backend that grabs keys holds the keyboard and the application in
// front shows no focused element: the selection is read once that key is let go, whatever the modifiers
// still do.
TEST_F(TransformHotkeyDispatcherTest, TheSelectionIsReadOnceTheShortcutsKeyIsLetGo) {
    bindings.setBinding(hotkey(K::kK, "K"), kShout);
    dispatcher.start();
    backend.modifier(K::kControl, true);
    EXPECT_TRUE(backend.keyDown(K::kK, {K::kControl}));
    advance(1.0);
    EXPECT_EQ(selection.reads, 0) << "read while the key is held";
    backend.modifier(K::kControl, false); // Control goes first; K is still down
    settle();
    EXPECT_EQ(selection.reads, 0);
    backend.keyUp(K::kK, {});
    settle();
    EXPECT_EQ(selection.reads, 1);

    // Stopped with a press held: its release runs nothing.
    selection.answer(std::nullopt);
    backend.modifier(K::kControl, true);
    EXPECT_TRUE(backend.keyDown(K::kK, {K::kControl}));
    dispatcher.stop();
    backend.keyUp(K::kK, {K::kControl});
    settle();
    EXPECT_EQ(selection.reads, 1);
}

TEST_F(TransformHotkeyDispatcherTest, WithoutBindingsNothingIsSwallowedAndTwoBindingsOnOneEventRunTheFirst) {
    dispatcher.start();
    EXPECT_FALSE(pressControl(K::kK));
    EXPECT_EQ(selection.reads, 0);

    // Control+K and Control+Shift+K both fire on Control+Shift+K; the store's order decides (by id).
    bindings.setBinding(hotkey(K::kK, "K"), kSoft);
    bindings.setBinding(hotkey(K::kK, "K", ShortcutModifiers::control() | ShortcutModifiers::shift()),
                        kShout);
    settle();
    model.enqueue(Reply::answer("OK", 0.1));
    backend.modifier(K::kControl, true);
    backend.modifier(K::kShift, true);
    EXPECT_TRUE(backend.keyDown(K::kK, {K::kControl, K::kShift}));
    backend.keyUp(K::kK, {K::kControl, K::kShift});
    settle();
    ASSERT_EQ(selection.reads, 1);
    selection.answer(selected("ok"));
    advance(0.1);
    EXPECT_EQ(overlayLog.state.title, "Shout");

    // Both followed the keys: after the release neither is stuck, and Control+K alone runs Soften.
    backend.modifier(K::kShift, false);
    EXPECT_TRUE(backend.keyDown(K::kK, {K::kControl}));
    backend.keyUp(K::kK, {K::kControl});
    settle();
    ASSERT_EQ(selection.reads, 2);
    model.enqueue(Reply::answer("ok", 0.1));
    selection.answer(selected("ok"));
    advance(0.1);
    EXPECT_EQ(overlayLog.state.title, "Soften");
}

TEST_F(TransformHotkeyDispatcherTest, ADeletedTransformsShortcutGoesBackToTheApplications) {
    bindings.setBinding(hotkey(K::kK, "K"), kShout);
    bindings.setBinding(hotkey(K::kJ, "J"), kSoft);
    dispatcher.start();
    EXPECT_EQ(dispatcher.configurations().size(), 2u);

    // Shout is deleted; its binding is still stored (cleared elsewhere, or left by an older version).
    users.set({Transform{kSoft, "Soften", "Make it gentler", false}});
    EXPECT_EQ(dispatcher.configurations().size(), 2u) << "rebuilt on the next turn";
    settle();
    ASSERT_EQ(dispatcher.configurations().size(), 1u);
    EXPECT_EQ(dispatcher.configurations()[0].copyAgain.keyCode, K::kJ);
    EXPECT_EQ(backend.starts.size(), 2u) << "started again to let go of the key";
    EXPECT_FALSE(pressControl(K::kK));
    EXPECT_EQ(selection.reads, 0);
    EXPECT_TRUE(pressControl(K::kJ));
    EXPECT_EQ(selection.reads, 1);
    selection.answer(std::nullopt);

    // Clearing a binding takes effect on the next turn too; a change that leaves the watched keys as
    // they were does not restart anything.
    bindings.clearBinding(kSoft);
    settle();
    EXPECT_FALSE(pressControl(K::kJ));
    EXPECT_EQ(backend.starts.size(), 3u);
    users.set(users());
    settle();
    EXPECT_EQ(backend.starts.size(), 3u);
    bindings.setBinding(hotkey(K::kJ, "J"), kSoft);
    settle();
    EXPECT_EQ(backend.starts.size(), 4u);
    bindings.setBinding(hotkey(K::kJ, "J", ShortcutModifiers::command()), kSoft);
    settle();
    EXPECT_EQ(backend.starts.size(), 4u) << "the same key with other modifiers";
    EXPECT_FALSE(pressControl(K::kJ));
    EXPECT_EQ(selection.reads, 1);
}

TEST_F(TransformHotkeyDispatcherTest, BindingsRunTheTransformTheirIdNames) {
    const Transform polish = TransformStore::builtIns()[0];
    Transform renamedCopy{kPolish, "My polish", "Polish my way", false};
    Transform sameName{kPolish, "polish", "Polish my way", false};
    struct Case {
        std::vector<Transform> users;
        Uuid id;
        std::optional<std::string> instruction;
    };
    const Case cases[] = {
        {{}, kPolish, polish.instruction},
        {{renamedCopy}, kPolish, polish.instruction}, // the built-in comes first
        {{sameName}, kPolish, "Polish my way"},       // the copy hides the built-in
        {{Transform{kShout, "Polish", "x", false}}, kPolish, polish.instruction}, // hidden, still runs
        {{}, kShout, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = TransformHotkeyDispatcher::resolveTransform(c.id, c.users);
        EXPECT_EQ(found ? std::optional(found->instruction) : std::nullopt, c.instruction);
    }
}

TEST_F(TransformHotkeyDispatcherTest, StoppingDuringARunTakesTheOverlayAwayButTheRunStillReports) {
    bindings.setBinding(hotkey(K::kK, "K"), kShout);
    dispatcher.start();
    pressControl(K::kK);
    model.enqueue(Reply::answer("DONE", 2));
    selection.answer(selected("done"));
    EXPECT_TRUE(overlayLog.open);

    dispatcher.stop();
    EXPECT_FALSE(overlayLog.open);
    EXPECT_FALSE(dispatcher.isStarted());
    EXPECT_EQ(backend.stops, 1);
    EXPECT_FALSE(backend.running);

    advance(2);
    EXPECT_EQ(result(), std::make_pair(true, std::string("Done \u2014 see changes")));
    EXPECT_EQ(sounds, 1);
    dispatcher.start();
    EXPECT_TRUE(dispatcher.isStarted());
    EXPECT_EQ(dispatcher.configurations().size(), 1u);
}

TEST_F(TransformHotkeyDispatcherTest, StartNeedsAccessibilityAndAKeyboardAndHappensOnce) {
    bindings.setBinding(hotkey(K::kK, "K"), kShout);
    trusted = false;
    dispatcher.start();
    EXPECT_FALSE(dispatcher.isStarted());
    EXPECT_TRUE(backend.starts.empty());

    trusted = true;
    backend.nextStartError = GlobalShortcutBackendError::EventTapUnavailable;
    dispatcher.start();
    EXPECT_FALSE(dispatcher.isStarted());
    EXPECT_FALSE(pressControl(K::kK));

    dispatcher.start();
    dispatcher.start();
    EXPECT_TRUE(dispatcher.isStarted());
    EXPECT_EQ(backend.starts.size(), 2u) << "the failed start, then one";
    dispatcher.stop();
    dispatcher.stop();
    EXPECT_EQ(backend.stops, 1);
}

TEST_F(TransformHotkeyDispatcherTest, AnEscapeBindingNeverFires) {
    bindings.setBinding(hotkey(K::kEscape, "Esc", ShortcutModifiers::none()), kShout);
    dispatcher.start();
    EXPECT_FALSE(backend.keyDown(K::kEscape, {}));
    backend.keyUp(K::kEscape, {});
    settle();
    EXPECT_EQ(selection.reads, 0);
}

} // namespace
} // namespace talvora
