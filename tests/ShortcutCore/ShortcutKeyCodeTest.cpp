#include "ShortcutCore/ShortcutKeyCode.h"

#include "ShortcutCore/ShortcutBinding.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <set>

namespace talvora {
namespace {

using namespace ShortcutKeyCode;

TEST(ShortcutKeyCodeTest, EachPhysicalKeyHasOneRowBothWays) {
    std::set<std::uint16_t> linuxCodes;
    std::set<KeyCode> ourCodes;
    for (const auto& row : linuxKeyCodeTable()) {
        EXPECT_TRUE(linuxCodes.insert(row.linuxKeyCode).second) << "linux " << row.linuxKeyCode;
        EXPECT_TRUE(ourCodes.insert(row.keyCode).second) << "ours " << row.keyCode;
        EXPECT_EQ(fromLinuxKeyCode(row.linuxKeyCode), row.keyCode);
        EXPECT_EQ(toLinuxKeyCode(row.keyCode), row.linuxKeyCode);
    }
    EXPECT_EQ(fromLinuxKeyCode(KEY_POWER), std::nullopt);
    EXPECT_EQ(toLinuxKeyCode(52), std::nullopt);
}

TEST(ShortcutKeyCodeTest, ModifiersMapBySideWithSuperAsCommandAndAltAsOption) {
    struct Case {
        std::uint16_t linuxKeyCode;
        KeyCode keyCode;
    };
    const Case cases[] = {
        {KEY_LEFTMETA, 55}, {KEY_RIGHTMETA, 54}, {KEY_LEFTALT, 58},   {KEY_RIGHTALT, 61},
        {KEY_LEFTCTRL, 59}, {KEY_RIGHTCTRL, 62}, {KEY_LEFTSHIFT, 56}, {KEY_RIGHTSHIFT, 60},
        {KEY_FN, 63},       {KEY_ESC, 53},       {KEY_F5, 96},        {KEY_SPACE, 49},
        {KEY_K, 40},        {KEY_1, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.linuxKeyCode);
        EXPECT_EQ(fromLinuxKeyCode(c.linuxKeyCode), c.keyCode);
    }
    // Caps Lock is an ordinary key, never a modifier.
    EXPECT_EQ(fromLinuxKeyCode(KEY_CAPSLOCK), kCapsLock);
    EXPECT_FALSE(ShortcutBinding::isModifierKeyCode(kCapsLock));
}

// Every key our labels name, and every modifier, must be reachable from a Linux keyboard.
TEST(ShortcutKeyCodeTest, EveryLabelledKeyCanBeProduced) {
    for (KeyCode code = 0; code < 128; ++code) {
        const bool labelled = !ShortcutBinding::displayLabel(code).empty();
        if (labelled || ShortcutBinding::isModifierKeyCode(code)) {
            EXPECT_TRUE(toLinuxKeyCode(code)) << code;
        }
    }
    for (KeyCode letter : {kA, kM, kZ, kQ}) EXPECT_TRUE(toLinuxKeyCode(letter)) << letter;
}

} // namespace
} // namespace talvora
