#include "ShortcutCore/HotkeyManager.h"

#include "ShortcutCore/ShortcutKeyCode.h"
#include "platform/fake/FakeGlobalShortcutBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace talvora {
namespace {

using namespace ShortcutKeyCode;
using E = ShortcutEvent;

class HotkeyManagerTest : public ::testing::Test {
protected:
    HotkeyManagerTest() {
        manager->onShortcutEvent = [this](ShortcutEvent event) { events.push_back(event); };
    }

    FakeGlobalShortcutBackend backend;
    // Declared before the manager: its release still reports what it ends.
    std::vector<ShortcutEvent> events;
    std::unique_ptr<HotkeyManager> manager = std::make_unique<HotkeyManager>(backend);
};

TEST_F(HotkeyManagerTest, StartsWithTheStandardConfigurationAndNothingRunning) {
    EXPECT_EQ(manager->configuration(), ShortcutConfiguration::standard());
    EXPECT_EQ(manager->inputState(), ShortcutInputState{});
    EXPECT_FALSE(manager->isRunning());
    EXPECT_TRUE(backend.starts.empty());
}

TEST_F(HotkeyManagerTest, StartHandsTheBackendTheCancelKeyAndMouseButton) {
    ShortcutConfiguration configuration = ShortcutConfiguration::standard();
    configuration.cancel =
        ShortcutBinding{kQ, "Q", ShortcutModifiers::control(), ShortcutBindingKind::Key, {}, {}};
    ASSERT_TRUE(manager->start(configuration, 3));
    ASSERT_EQ(backend.starts.size(), 1u);
    EXPECT_EQ(backend.starts[0].cancelBinding, configuration.cancel);
    EXPECT_EQ(backend.starts[0].mouseButtonNumber, 3);
    EXPECT_TRUE(manager->isRunning());
    EXPECT_EQ(manager->configuration(), configuration);

    // Only a key can be the cancel key: a disabled or modifier-key cancel binding leaves Esc.
    for (const auto& cancel :
         {ShortcutBinding::disabled(), ShortcutBinding::forPreset(ShortcutPreset::RightOption)}) {
        configuration.cancel = cancel;
        ASSERT_TRUE(manager->start(configuration, std::nullopt));
        EXPECT_EQ(backend.starts.back().cancelBinding, ShortcutBinding::defaultCancel());
        EXPECT_EQ(backend.starts.back().mouseButtonNumber, std::nullopt);
    }
}

TEST_F(HotkeyManagerTest, InputEventsRunThroughTheMatcherAndEveryEmittedEventIsPublishedInOrder) {
    ASSERT_TRUE(manager->start(ShortcutConfiguration::standard(), std::nullopt));
    EXPECT_TRUE(backend.modifier(kFunction, true));
    EXPECT_EQ(events, std::vector<E>{E::HoldActivated});
    EXPECT_EQ(manager->inputState().pressedModifierKeyCodes, KeyCodeSet{kFunction});
    EXPECT_TRUE(backend.modifier(kFunction, false));

    events.clear();
    EXPECT_TRUE(backend.keyDown(kK, {kCommand, kFunction}));
    // Command + Fn at once is the tap shortcut, not the hold as well.
    EXPECT_EQ(events, (std::vector<E>{E::ToggleActivated}));
    EXPECT_FALSE(backend.modifier(kOption, true));
}

TEST_F(HotkeyManagerTest, StopEndsWhateverIsHeldAndDropsTheBackendHandlers) {
    ASSERT_TRUE(manager->start(ShortcutConfiguration::standard(), 4));
    backend.modifier(kFunction, true);
    events.clear();

    manager->stop();
    EXPECT_EQ(events, std::vector<E>{E::HoldDeactivated});
    EXPECT_FALSE(backend.running);
    EXPECT_FALSE(backend.handlers.onInputEvent);
    EXPECT_EQ(backend.mouseButtonNumber, std::nullopt);
    EXPECT_EQ(manager->inputState(), ShortcutInputState{});
    EXPECT_FALSE(manager->isRunning());

    // Nothing arrives any more; stopping again is harmless and reports nothing.
    events.clear();
    EXPECT_FALSE(backend.modifier(kFunction, true));
    manager->stop();
    EXPECT_TRUE(events.empty());
}

TEST_F(HotkeyManagerTest, RestartBeginsFromACleanState) {
    ASSERT_TRUE(manager->start(ShortcutConfiguration::standard(), std::nullopt));
    backend.modifier(kFunction, true);
    events.clear();

    ShortcutConfiguration f5 = ShortcutConfiguration::standard();
    f5.hold = ShortcutBinding::forPreset(ShortcutPreset::F5);
    ASSERT_TRUE(manager->start(f5, std::nullopt));
    EXPECT_EQ(events, std::vector<E>{E::HoldDeactivated});
    EXPECT_EQ(backend.starts.size(), 2u);
    EXPECT_GE(backend.stops, 1);
    EXPECT_EQ(manager->inputState(), ShortcutInputState{});

    events.clear();
    EXPECT_FALSE(backend.modifier(kFunction, false)); // the old hold key no longer matters
    EXPECT_TRUE(backend.keyDown(kF5, {}));
    EXPECT_EQ(events, std::vector<E>{E::HoldActivated});
}

TEST_F(HotkeyManagerTest, FailedStartLeavesNoHandlersAndAnEmptyStateAndALaterStartWorks) {
    ShortcutConfiguration f5 = ShortcutConfiguration::standard();
    f5.hold = ShortcutBinding::forPreset(ShortcutPreset::F5);
    backend.nextStartError = GlobalShortcutBackendError::EventTapUnavailable;
    auto result = manager->start(f5, 3);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GlobalShortcutBackendError::EventTapUnavailable);
    EXPECT_FALSE(manager->isRunning());
    EXPECT_FALSE(backend.handlers.onInputEvent);
    EXPECT_EQ(manager->inputState(), ShortcutInputState{});
    EXPECT_EQ(manager->configuration(), f5); // kept for the next attempt

    EXPECT_TRUE(manager->start(f5, 3));
    EXPECT_TRUE(backend.keyDown(kF5, {}));
    EXPECT_EQ(events, std::vector<E>{E::HoldActivated});
}

TEST_F(HotkeyManagerTest, ErrorTextsNameTheApplication) {
    EXPECT_EQ(
        localizedDescription(GlobalShortcutBackendError::EventTapUnavailable, "Talvora Dev"),
        "Global shortcut monitoring could not start. Talvora Dev needs to see the keyboard for global "
        "shortcuts: an X11 session, your desktop's shortcut service, or membership of the input group.");
    EXPECT_EQ(localizedDescription(GlobalShortcutBackendError::EventTapRunLoopSourceUnavailable, "Talvora"),
              "Global shortcut monitoring could not start because the event tap run loop source could not be "
              "created.");
}

TEST_F(HotkeyManagerTest, CancelKeyAndMouseButtonGoToTheOwnerNotTheMatcher) {
    int cancels = 0;
    bool swallowCancel = true;
    manager->onCancelKeyPressed = [&] {
        ++cancels;
        return swallowCancel;
    };
    std::vector<bool> mouse;
    manager->onMouseButtonEvent = [&](bool isDown) {
        mouse.push_back(isDown);
        return isDown;
    };
    ASSERT_TRUE(manager->start(ShortcutConfiguration::standard(), 3));

    EXPECT_TRUE(backend.keyDown(kEscape, {}));
    swallowCancel = false;
    EXPECT_FALSE(backend.keyDown(kEscape, {kShift}));
    EXPECT_FALSE(backend.keyDown(kEscape, {}, /*isRepeat=*/true));
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(manager->inputState().pressedKeyCodes.empty());

    EXPECT_EQ(backend.mouseButton(3, true), true);
    EXPECT_EQ(backend.mouseButton(3, false), false);
    EXPECT_EQ(backend.mouseButton(4, true), std::nullopt);
    EXPECT_EQ(mouse, (std::vector<bool>{true, false}));

    // Without owner callbacks both roads pass the event through.
    manager->onCancelKeyPressed = nullptr;
    manager->onMouseButtonEvent = nullptr;
    EXPECT_FALSE(backend.keyDown(kEscape, {}));
    EXPECT_EQ(backend.mouseButton(3, true), false);
    EXPECT_TRUE(events.empty());
}

// Why the cancel binding counts in the conflict rule: with cancel on Esc, a toggle on Command + Esc
// never fires, because the cancel road takes every Esc key-down with at least its modifiers.
TEST_F(HotkeyManagerTest, CancelOnEscSwallowsATogglesCommandEsc) {
    ShortcutConfiguration configuration = ShortcutConfiguration::standard();
    configuration.toggle =
        ShortcutBinding{kEscape, "Esc", ShortcutModifiers::command(), ShortcutBindingKind::Key, {}, {}};
    ASSERT_TRUE(manager->start(configuration, std::nullopt));
    backend.keyDown(kEscape, {kCommand});
    EXPECT_EQ(backend.cancelRoadHits, 1);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(
        configuration.cancel.conflicts(configuration.toggle, ShortcutRole::Cancel, ShortcutRole::Toggle));
}

// A key release lost while the backend was not observing (its observation was interrupted and came
// back) would otherwise keep a hold dictation running until the key is pressed again.
TEST_F(HotkeyManagerTest, RecoveryAfterAnObservationGapEndsAHoldWhoseReleaseWasLost) {
    ShortcutConfiguration f5 = ShortcutConfiguration::standard();
    f5.hold = ShortcutBinding::forPreset(ShortcutPreset::F5);
    ASSERT_TRUE(manager->start(f5, std::nullopt));
    backend.keyDown(kF5, {});
    ASSERT_EQ(events, std::vector<E>{E::HoldActivated});

    backend.recover({kF5}); // still held: nothing ends
    EXPECT_EQ(events, std::vector<E>{E::HoldActivated});
    backend.recover({});
    EXPECT_EQ(events, (std::vector<E>{E::HoldActivated, E::HoldDeactivated}));
    EXPECT_FALSE(manager->inputState().hasPressedShortcutInputs(f5));
}

TEST_F(HotkeyManagerTest, ReleasingTheManagerStopsTheBackendAndEndsAHold) {
    ASSERT_TRUE(manager->start(ShortcutConfiguration::standard(), std::nullopt));
    backend.modifier(kFunction, true);
    const int stopsBefore = backend.stops;
    manager.reset();
    EXPECT_GT(backend.stops, stopsBefore);
    EXPECT_FALSE(backend.running);
    EXPECT_EQ(events, (std::vector<E>{E::HoldActivated, E::HoldDeactivated}));
}

} // namespace
} // namespace talvora
