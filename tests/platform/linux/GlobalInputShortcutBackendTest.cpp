#include "platform/linux/GlobalInputShortcutBackend.h"

#include "ShortcutCore/HotkeyManager.h"
#include "ShortcutCore/ShortcutKeyCode.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeGlobalInputSource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {

inline void PrintTo(const ShortcutInputEvent& event, std::ostream* out) {
    static const char* kinds[] = {"modifierChanged", "modifierSnapshot", "keyChanged", "backendReset",
                                  "keyboardResynchronized"};
    *out << kinds[static_cast<int>(event.kind)] << "(" << event.keyCode << (event.isDown ? " down" : " up")
         << (event.isRepeat ? " repeat" : "") << " {";
    for (auto code : event.keyCodes) *out << code << " ";
    *out << "})";
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace K = ShortcutKeyCode;
using Input = ShortcutInputEvent;

ShortcutBinding keyBinding(KeyCode code, ShortcutModifiers modifiers = {}) {
    ShortcutBinding binding;
    binding.keyCode = code;
    binding.keyDisplay = "Key";
    binding.modifiers = modifiers;
    binding.kind = ShortcutBindingKind::Key;
    return binding;
}

class GlobalInputShortcutBackendTest : public ::testing::Test {
protected:
    // Handlers that record what they are given and answer as scripted.
    GlobalShortcutBackendHandlers handlers() {
        GlobalShortcutBackendHandlers h;
        h.onInputEvent = [this](const ShortcutInputEvent& event) {
            inputs.push_back(event);
            if (event.kind == Input::Kind::ModifierSnapshot) return snapshotAnswer;
            return event.kind == Input::Kind::BackendReset ? ShortcutConsumeDecision::Passthrough : keyAnswer;
        };
        h.onCancelKeyPressed = [this] {
            ++cancelPresses;
            return cancelAnswer;
        };
        h.onMouseButtonEvent = [this](bool isDown) {
            mouseEvents.push_back(isDown);
            return mouseAnswer;
        };
        return h;
    }
    void start(std::optional<int> mouseButton = std::nullopt,
               ShortcutBinding cancel = ShortcutBinding::defaultCancel()) {
        ASSERT_TRUE(backend.start(cancel, mouseButton, handlers()).ok());
        inputs.clear();
    }

    FakeGlobalInputSource source;
    ManualScheduler scheduler;
    GlobalInputShortcutBackend backend{source, scheduler};

    std::vector<ShortcutInputEvent> inputs;
    ShortcutConsumeDecision snapshotAnswer = ShortcutConsumeDecision::Passthrough;
    ShortcutConsumeDecision keyAnswer = ShortcutConsumeDecision::Passthrough;
    int cancelPresses = 0;
    bool cancelAnswer = false;
    std::vector<bool> mouseEvents;
    bool mouseAnswer = false;
};

TEST_F(GlobalInputShortcutBackendTest, StartResetsFirstAndGrabsTheShortcutKeysTheCancelKeyAndTheMouseButton) {
    backend.shortcutKeys = [] { return KeyCodeSet{K::kF5, K::kRightOption}; };
    ASSERT_TRUE(backend.start(keyBinding(K::kF2), 3, handlers()).ok());
    EXPECT_THAT(inputs, ElementsAre(Input::backendReset()));
    EXPECT_EQ(source.grabs, (GlobalInputGrabs{{K::kF5, K::kRightOption, K::kF2}, 3}));
    EXPECT_TRUE(source.isRunning());
    EXPECT_TRUE(backend.isRunning());
}

TEST_F(GlobalInputShortcutBackendTest, OnlyExtraMouseButtonsAreWatched) {
    const std::pair<int, std::optional<int>> cases[] = {{0, std::nullopt}, {1, std::nullopt}, {2, 2}, {7, 7}};
    for (const auto& [requested, watched] : cases) {
        SCOPED_TRACE(requested);
        start(requested);
        EXPECT_EQ(source.grabs.mouseButtonNumber, watched);
        EXPECT_EQ(backend.mouseButtonNumber(), watched);
    }
}

TEST_F(GlobalInputShortcutBackendTest, TheWatchedMouseButtonTakesTheMouseRoad) {
    start(3);
    mouseAnswer = true;
    EXPECT_EQ(source.send(GlobalInputEvent::mouseButton(3, true)), GlobalInputDecision::Consume);
    mouseAnswer = false;
    EXPECT_EQ(source.send(GlobalInputEvent::mouseButton(3, false)), GlobalInputDecision::PassThrough);
    EXPECT_EQ(source.send(GlobalInputEvent::mouseButton(4, true)), GlobalInputDecision::PassThrough);
    EXPECT_THAT(mouseEvents, ElementsAre(true, false));
    EXPECT_THAT(inputs, IsEmpty());
}

TEST_F(GlobalInputShortcutBackendTest, KeyEventsBecomeMatcherEvents) {
    start();
    struct Case {
        const char* name;
        GlobalInputEvent raw;
        std::vector<ShortcutInputEvent> expected;
    };
    const Case cases[] = {
        {"modifier down",
         GlobalInputEvent::key(K::kRightOption, true, {K::kRightOption}),
         {Input::modifierChanged(K::kRightOption, true)}},
        {"modifier up",
         GlobalInputEvent::key(K::kCommand, false, {}),
         {Input::modifierChanged(K::kCommand, false)}},
        {"key down",
         GlobalInputEvent::key(K::kF5, true, {K::kCommand, K::kRightShift}),
         {Input::modifierSnapshot({K::kCommand, K::kRightShift}), Input::keyChanged(K::kF5, true)}},
        {"key repeat",
         GlobalInputEvent::key(K::kF5, true, {}, true),
         {Input::modifierSnapshot({}), Input::keyChanged(K::kF5, true, true)}},
        {"key up",
         GlobalInputEvent::key(K::kF5, false, {K::kControl}),
         {Input::modifierSnapshot({K::kControl}), Input::keyChanged(K::kF5, false)}},
        {"caps lock", GlobalInputEvent::key(K::kCapsLock, true, {}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inputs.clear();
        EXPECT_EQ(source.send(c.raw), GlobalInputDecision::PassThrough);
        EXPECT_EQ(inputs, c.expected);
    }
}

TEST_F(GlobalInputShortcutBackendTest, AKeyIsSwallowedWhenEitherOfItsEventsIsConsumed) {
    start();
    const std::tuple<ShortcutConsumeDecision, ShortcutConsumeDecision, GlobalInputDecision> cases[] = {
        {ShortcutConsumeDecision::Passthrough, ShortcutConsumeDecision::Passthrough,
         GlobalInputDecision::PassThrough},
        {ShortcutConsumeDecision::Consume, ShortcutConsumeDecision::Passthrough,
         GlobalInputDecision::Consume},
        {ShortcutConsumeDecision::Passthrough, ShortcutConsumeDecision::Consume,
         GlobalInputDecision::Consume},
    };
    for (const auto& [snapshot, key, expected] : cases) {
        snapshotAnswer = snapshot;
        keyAnswer = key;
        EXPECT_EQ(source.press(K::kF5), expected);
        EXPECT_EQ(source.release(K::kF5), expected);
    }
    keyAnswer = ShortcutConsumeDecision::Consume;
    EXPECT_EQ(source.press(K::kRightOption), GlobalInputDecision::Consume);
}

TEST_F(GlobalInputShortcutBackendTest, TheCancelKeyTakesTheCancelRoadOnlyWhenPressed) {
    start();
    cancelAnswer = true;
    EXPECT_EQ(source.press(K::kEscape), GlobalInputDecision::Consume);
    cancelAnswer = false;
    EXPECT_EQ(source.press(K::kEscape), GlobalInputDecision::PassThrough);
    EXPECT_EQ(cancelPresses, 2);
    EXPECT_THAT(inputs, IsEmpty()) << "the matcher saw the cancel key's press";

    cancelAnswer = true;
    EXPECT_EQ(source.press(K::kEscape, {}, true), GlobalInputDecision::PassThrough)
        << "a repeat was swallowed";
    EXPECT_EQ(cancelPresses, 2);

    keyAnswer = ShortcutConsumeDecision::Consume;
    EXPECT_EQ(source.release(K::kEscape), GlobalInputDecision::Consume);
    EXPECT_THAT(inputs, ElementsAre(Input::modifierSnapshot({}), Input::keyChanged(K::kEscape, false)));
}

TEST_F(GlobalInputShortcutBackendTest, ACancelBindingWithModifiersNeedsThemHeld) {
    start(std::nullopt, keyBinding(K::kEscape, ShortcutModifiers::command()));
    cancelAnswer = true;
    EXPECT_EQ(source.press(K::kEscape), GlobalInputDecision::PassThrough);
    EXPECT_EQ(cancelPresses, 0);
    EXPECT_THAT(inputs, ElementsAre(Input::modifierSnapshot({}), Input::keyChanged(K::kEscape, true)));
    // More modifiers may be held, and either side counts.
    EXPECT_EQ(source.press(K::kEscape, {K::kRightCommand, K::kShift}), GlobalInputDecision::Consume);
    EXPECT_EQ(cancelPresses, 1);
}

TEST_F(GlobalInputShortcutBackendTest, WithoutHandlersEverythingPassesThrough) {
    ASSERT_TRUE(backend.start(ShortcutBinding::defaultCancel(), 3, GlobalShortcutBackendHandlers{}).ok());
    EXPECT_EQ(source.press(K::kEscape), GlobalInputDecision::PassThrough);
    EXPECT_EQ(source.press(K::kF5), GlobalInputDecision::PassThrough);
    EXPECT_EQ(source.press(K::kRightOption), GlobalInputDecision::PassThrough);
    EXPECT_EQ(source.send(GlobalInputEvent::mouseButton(3, true)), GlobalInputDecision::PassThrough);
}

TEST_F(GlobalInputShortcutBackendTest, TheFnKeyIsTakenFromItsOwnEvents) {
    source.heldKeys = {K::kFunction};
    start();
    EXPECT_TRUE(backend.fnKeyIsDown()) << "Fn held at start";
    source.press(K::kA, {});
    EXPECT_EQ(inputs.front(), Input::modifierSnapshot({K::kFunction}));

    inputs.clear();
    source.release(K::kFunction, {});
    source.press(K::kA, {K::kFunction, K::kShift});
    EXPECT_FALSE(backend.fnKeyIsDown());
    EXPECT_THAT(inputs, ElementsAre(Input::modifierChanged(K::kFunction, false),
                                    Input::modifierSnapshot({K::kShift}), Input::keyChanged(K::kA, true)));
}

TEST_F(GlobalInputShortcutBackendTest, AFailedStartReportsTheErrorAndKeepsNothing) {
    source.failStartWith = "cannot open the X display \":9\"";
    auto started = backend.start(ShortcutBinding::defaultCancel(), 3, handlers());
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), GlobalShortcutBackendError::EventTapUnavailable);
    EXPECT_FALSE(backend.isRunning());
    EXPECT_EQ(backend.mouseButtonNumber(), std::nullopt);
    scheduler.advance(10);
    EXPECT_EQ(source.healthChecks, 0) << "a failed start left a health check running";

    source.failStartWith.reset();
    start(3);
    EXPECT_EQ(source.press(K::kF5), GlobalInputDecision::PassThrough);
    EXPECT_EQ(inputs.size(), 2u);
}

TEST_F(GlobalInputShortcutBackendTest, StopEndsEverything) {
    start(3);
    backend.stop();
    EXPECT_FALSE(source.isRunning());
    EXPECT_EQ(source.stops, 1);
    EXPECT_EQ(backend.mouseButtonNumber(), std::nullopt);
    scheduler.advance(10);
    EXPECT_EQ(source.healthChecks, 0);
    backend.stop();
    EXPECT_EQ(source.stops, 1);
    EXPECT_THAT(inputs, IsEmpty()) << "stop sent something";
}

TEST_F(GlobalInputShortcutBackendTest, StartingAgainRestartsTheSourceOnce) {
    start();
    start();
    EXPECT_EQ(source.starts, 2);
    EXPECT_EQ(source.stops, 1);
    scheduler.advance(GlobalInputShortcutBackend::kHealthCheckInterval);
    EXPECT_EQ(source.healthChecks, 1) << "the first start's health check still runs";
}

TEST_F(GlobalInputShortcutBackendTest, AHandlerThatStopsTheBackendEndsTheEvent) {
    GlobalShortcutBackendHandlers stopping;
    int calls = 0;
    stopping.onInputEvent = [&](const ShortcutInputEvent& event) {
        ++calls;
        if (event.kind == Input::Kind::ModifierSnapshot) backend.stop();
        return ShortcutConsumeDecision::Consume;
    };
    ASSERT_TRUE(backend.start(ShortcutBinding::defaultCancel(), std::nullopt, stopping).ok());
    calls = 0;
    EXPECT_EQ(source.press(K::kF5), GlobalInputDecision::Consume);
    EXPECT_EQ(calls, 1) << "the key change reached a stopped backend's handler";
}

TEST_F(GlobalInputShortcutBackendTest, TheHealthCheckRunsEveryFourSeconds) {
    start();
    scheduler.advance(3.9);
    EXPECT_EQ(source.healthChecks, 0);
    scheduler.advance(0.1);
    EXPECT_EQ(source.healthChecks, 1);
    scheduler.advance(8);
    EXPECT_EQ(source.healthChecks, 3);
    EXPECT_EQ(source.starts, 1) << "a healthy source was restarted";
    EXPECT_THAT(inputs, IsEmpty());
}

// The source says when it needs its next check: never, while it needs none (nothing is scheduled, so
// the application does not wake), or after a delay that it may lengthen from check to check.
TEST_F(GlobalInputShortcutBackendTest, TheHealthCheckRunsOnlyWhenTheSourceAsksForIt) {
    source.healthCheckDelay.reset();
    start();
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "a healthy source that needs nothing is checked";
    scheduler.advance(600);
    EXPECT_EQ(source.healthChecks, 0);

    // A restart (new shortcuts) asks the source again.
    source.healthCheckDelay = 10.0;
    start();
    scheduler.advance(9.9);
    EXPECT_EQ(source.healthChecks, 0);
    scheduler.advance(0.1);
    EXPECT_EQ(source.healthChecks, 1);
    source.healthCheckDelay = 30.0;
    scheduler.advance(10);
    EXPECT_EQ(source.healthChecks, 2);
    scheduler.advance(29.9);
    EXPECT_EQ(source.healthChecks, 2) << "the longer delay the source asked for after its check";
    source.healthCheckDelay.reset();
    scheduler.advance(0.1);
    EXPECT_EQ(source.healthChecks, 3);
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    // A source that cannot come back is retried every four seconds all the same.
    source.failStartWith = "the X server closed the connection";
    source.interrupt();
    scheduler.advance(8);
    EXPECT_EQ(source.healthChecks, 5);
    source.failStartWith.reset();
    scheduler.advance(4);
    EXPECT_TRUE(source.isRunning());
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "checks went on once it ran again";
}

TEST_F(GlobalInputShortcutBackendTest, AnInterruptedSourceIsRestartedAndTheKeyboardResynchronised) {
    backend.shortcutKeys = [] { return KeyCodeSet{K::kF5}; };
    start(3);
    source.heldKeys = {K::kShift, K::kA};
    source.interrupt();
    EXPECT_TRUE(source.isRunning());
    EXPECT_EQ(source.starts, 2);
    EXPECT_EQ(source.grabs, (GlobalInputGrabs{{K::kF5, K::kEscape}, 3})) << "restarted with other grabs";
    EXPECT_THAT(inputs, ElementsAre(Input::keyboardResynchronized({K::kShift, K::kA})));

    // When the held keys cannot be read, everything is released.
    inputs.clear();
    source.keyboardReadable = false;
    source.interrupt();
    EXPECT_THAT(inputs, ElementsAre(Input::backendReset()));
}

TEST_F(GlobalInputShortcutBackendTest, ASourceThatCannotComeBackIsResetOnceAndRetriedByTheHealthCheck) {
    start();
    source.failStartWith = "the X server closed the connection";
    source.interrupt();
    EXPECT_THAT(inputs, ElementsAre(Input::backendReset()));
    EXPECT_TRUE(backend.isRunning()) << "the backend gave up";

    scheduler.advance(2 * GlobalInputShortcutBackend::kHealthCheckInterval);
    EXPECT_EQ(source.starts, 4);
    EXPECT_THAT(inputs, ElementsAre(Input::backendReset())) << "the reset was repeated";

    source.failStartWith.reset();
    source.heldKeys = {K::kControl};
    scheduler.advance(GlobalInputShortcutBackend::kHealthCheckInterval);
    EXPECT_TRUE(source.isRunning());
    EXPECT_THAT(inputs, ElementsAre(Input::backendReset(), Input::keyboardResynchronized({K::kControl})));
}

TEST_F(GlobalInputShortcutBackendTest, TheShortcutKeysOfAConfigurationAreItsEnabledBindingsKeys) {
    EXPECT_EQ(GlobalInputShortcutBackend::shortcutKeysOf(ShortcutConfiguration::standard()),
              KeyCodeSet{K::kFunction});
    ShortcutConfiguration configuration = ShortcutConfiguration::allDisabled();
    configuration.hold = ShortcutBinding::forPreset(ShortcutPreset::F5);
    configuration.copyAgain = keyBinding(K::kK, ShortcutModifiers::command());
    configuration.cancel = keyBinding(K::kEscape);
    EXPECT_EQ(GlobalInputShortcutBackend::shortcutKeysOf(configuration), (KeyCodeSet{K::kF5, K::kK}));
}

TEST_F(GlobalInputShortcutBackendTest, TheHotkeyManagersNewConfigurationIsGrabbed) {
    HotkeyManager manager(backend);
    backend.shortcutKeys = [&] {
        return GlobalInputShortcutBackend::shortcutKeysOf(manager.configuration());
    };
    std::vector<ShortcutEvent> events;
    manager.onShortcutEvent = [&](ShortcutEvent event) { events.push_back(event); };
    auto configuration = ShortcutConfiguration::standard();
    configuration.hold = ShortcutBinding::forPreset(ShortcutPreset::RightOption);
    ASSERT_TRUE(manager.start(configuration, std::nullopt).ok());
    EXPECT_EQ(source.grabs.keyCodes, (KeyCodeSet{K::kRightOption, K::kFunction, K::kEscape}));

    EXPECT_EQ(source.press(K::kRightOption, {K::kRightOption}), GlobalInputDecision::Consume);
    EXPECT_EQ(source.press(K::kA, {K::kRightOption}), GlobalInputDecision::PassThrough);
    manager.stop();
    EXPECT_THAT(events, ElementsAre(ShortcutEvent::HoldActivated, ShortcutEvent::HoldDeactivated));
}

TEST_F(GlobalInputShortcutBackendTest, TheFnKeySettingHasNoCounterpart) {
    EXPECT_FALSE(GlobalInputShortcutBackend::setGlobeKeyToDoNothing());
}

} // namespace
} // namespace talvora
