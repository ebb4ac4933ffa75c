#include "ShortcutCore/ModifierKeyEventState.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

KeyInputEvent flagsChanged(KeyCode code, std::uint64_t flags) {
    return {KeyInputEvent::Type::FlagsChanged, code, flags, false, ""};
}

TEST(ModifierKeyEventStateTest, EachModifierKeyHasItsOwnFlagBit) {
    struct Case {
        KeyCode code;
        std::uint64_t bit;
    };
    const Case cases[] = {{54, 0x10}, {55, 0x08}, {56, 0x02},   {58, 0x20},    {59, 0x01},
                          {60, 0x04}, {61, 0x40}, {62, 0x2000}, {63, 0x800000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ModifierKeyEventState::flagBit(c.code), c.bit);
        EXPECT_EQ(ModifierKeyEventState::isKeyDown(flagsChanged(c.code, c.bit | 0x01)), true);
        EXPECT_EQ(ModifierKeyEventState::isKeyDown(flagsChanged(c.code, ~c.bit)), false);
    }
    EXPECT_EQ(ModifierKeyEventState::isKeyDown(flagsChanged(57, ~0ull)), std::nullopt); // Caps Lock
    EXPECT_EQ(ModifierKeyEventState::isKeyDown(flagsChanged(40, ~0ull)), std::nullopt);
}

TEST(ModifierKeyEventStateTest, HeldCodesRoundTripThroughFlagsAndFnFollowsTheTrustedReading) {
    const KeyCodeSet held{54, 56, 61, 62, 63};
    KeyInputEvent event{KeyInputEvent::Type::KeyDown, 40, ModifierKeyEventState::flags(held), false, "k"};
    EXPECT_EQ(ModifierKeyEventState::pressedModifierKeyCodes(event, std::nullopt), held);
    EXPECT_EQ(ModifierKeyEventState::pressedModifierKeyCodes(event, false), (KeyCodeSet{54, 56, 61, 62}));

    event.modifierFlags = ModifierKeyEventState::kCommandFlag;
    EXPECT_EQ(ModifierKeyEventState::pressedModifierKeyCodes(event, true), (KeyCodeSet{55, 63}));
    EXPECT_EQ(ModifierKeyEventState::flags({57, 40}), 0u);
}

} // namespace
} // namespace talvora
