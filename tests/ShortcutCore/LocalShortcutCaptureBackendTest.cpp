#include "ShortcutCore/LocalShortcutCaptureBackend.h"

#include "ShortcutCore/ModifierKeyEventState.h"
#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutKeyCode.h"
#include "ShortcutCore/ShortcutMatcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace talvora {
namespace {

using namespace ShortcutKeyCode;
using In = ShortcutInputEvent;

// A recorder as the shortcut editor runs it: the capture's input events through its own matcher state
// with every role disabled, and a binding built from each ordinary key-down.
class LocalShortcutCaptureBackendTest : public ::testing::Test {
protected:
    LocalShortcutCaptureBackendTest() {
        capture.onInputEvent = [this](const ShortcutInputEvent& event) {
            inputs.push_back(event);
            state = ShortcutMatcher::reduce(state, event, ShortcutConfiguration::allDisabled()).state;
        };
        capture.onKeyDownEvent = [this](const KeyInputEvent& event) {
            keyDowns.push_back(event.keyCode);
            if (auto binding = ShortcutBinding::from(event, state.pressedModifierKeyCodes))
                recorded = binding;
        };
    }

    // Modifier flags as a backend builds them from the sides it sees held.
    void flags(KeyCode code, bool isDown) {
        if (isDown)
            held.insert(code);
        else
            held.erase(code);
        capture.handleFlagsChanged(
            {KeyInputEvent::Type::FlagsChanged, code, ModifierKeyEventState::flags(held), false, ""});
    }
    void key(KeyCode code, std::string characters, bool isRepeat = false, std::uint64_t extraFlags = 0) {
        capture.handleKeyDown({KeyInputEvent::Type::KeyDown, code,
                               ModifierKeyEventState::flags(held) | extraFlags, isRepeat,
                               std::move(characters)});
    }

    LocalShortcutCaptureBackend capture;
    ShortcutInputState state;
    KeyCodeSet held;
    std::vector<ShortcutInputEvent> inputs;
    std::vector<KeyCode> keyDowns;
    std::optional<ShortcutBinding> recorded;
};

TEST_F(LocalShortcutCaptureBackendTest, RecordsAKeyWithTheModifierSidesHeld) {
    capture.start(0);
    flags(kCommand, true);
    flags(kShift, true);
    key(kK, "k");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->displayName(), "Super + Shift + K");
    EXPECT_EQ(inputs,
              (std::vector<In>{In::modifierChanged(kCommand, true), In::modifierChanged(kShift, true),
                               In::modifierSnapshot({kCommand, kShift}), In::keyChanged(kK, true, false)}));
}

TEST_F(LocalShortcutCaptureBackendTest, FnHeldWhenCaptureBeginsCountsWithoutAChangeEvent) {
    capture.start(ModifierKeyEventState::kFunctionFlag);
    EXPECT_EQ(capture.pressedModifierKeyCodes(), KeyCodeSet{kFunction});
    key(kF5, ""); // the key event itself lacks the function flag
    EXPECT_EQ(inputs.front(), In::modifierSnapshot({kFunction}));
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->displayName(), "Fn + F5");
}

TEST_F(LocalShortcutCaptureBackendTest, OurFnReadingOverridesTheEventsFunctionFlag) {
    capture.start(0);
    key(kF5, "", false, ModifierKeyEventState::kFunctionFlag);
    EXPECT_EQ(inputs.front(), In::modifierSnapshot({}));
}

TEST_F(LocalShortcutCaptureBackendTest, ReleasesAndRepeatsAndKeysThatAreNotModifiers) {
    capture.start(0);
    flags(kRightOption, true);
    flags(kRightOption, false);
    flags(kCapsLock, true); // not a modifier: nothing
    key(kK, "k", /*isRepeat=*/true);
    EXPECT_EQ(inputs, (std::vector<In>{In::modifierChanged(kRightOption, true),
                                       In::modifierChanged(kRightOption, false), In::modifierSnapshot({}),
                                       In::keyChanged(kK, true, true)}));
    EXPECT_FALSE(recorded); // a repeat records nothing

    // A key-down of a modifier key code only reaches the key-down watcher.
    inputs.clear();
    key(kRightOption, "");
    EXPECT_TRUE(inputs.empty());
    EXPECT_EQ(keyDowns, (std::vector<KeyCode>{kK, kRightOption}));
}

TEST_F(LocalShortcutCaptureBackendTest, StopForgetsTheHeldModifiersAndIgnoresLaterEvents) {
    capture.start(ModifierKeyEventState::kFunctionFlag);
    flags(kCommand, true);
    capture.stop();
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_TRUE(capture.pressedModifierKeyCodes().empty());
    inputs.clear();
    keyDowns.clear();
    key(kK, "k");
    flags(kShift, true);
    EXPECT_TRUE(inputs.empty());
    EXPECT_TRUE(keyDowns.empty());

    capture.start(0); // a new capture starts from nothing held
    EXPECT_TRUE(capture.pressedModifierKeyCodes().empty());
}

} // namespace
} // namespace talvora
