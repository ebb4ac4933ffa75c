#include "platform/linux/X11KeyMap.h"
#include "platform/linux/X11KeyboardMap.h"

#include "ShortcutCore/ShortcutKeyCode.h"

#include "X11TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace talvora {
namespace {

namespace K = ShortcutKeyCode;
using testing::PrivateXServer;
using testing::TestDesktop;

constexpr X11KeyMap::KeySymbol kFn = 0x100811D0;    // XF86Fn
constexpr X11KeyMap::KeySymbol kTools = 0x1008FF81; // XF86Tools, which evdev layouts put on F13

struct KeyMapCase {
    const char* what;
    unsigned xKeyCode;
    X11KeyMap::KeySymbol keysym;
    std::optional<KeyCode> expected;
};

// X key codes are the kernel's plus 8 (38 is the A position, 24 Q, 10 the 1 key, 66 Caps Lock, ...).
const KeyMapCase kCases[] = {
    // Letters and digits by their place on a US keyboard, whatever they type.
    {"A position typing a", 38, XK_a, K::kA},
    {"A position typing q (AZERTY)", 38, XK_q, K::kA},
    {"Q position typing a (AZERTY)", 24, XK_a, K::kQ},
    {"1 key typing & (AZERTY)", 10, XK_ampersand, K::k1},
    {"V position typing period (Dvorak)", 55, XK_period, K::kV},
    {"key left of Z (ISO)", 94, XK_less, K::kIsoSection},
    {"keypad 1", 87, XK_KP_End, K::kKeypad1},
    {"F13 position typing a launcher symbol", 191, kTools, K::kF13},
    // Modifiers by what they do, on their side.
    {"Super left", 133, XK_Super_L, K::kCommand},
    {"Super right", 134, XK_Super_R, K::kRightCommand},
    {"Alt left", 64, XK_Alt_L, K::kOption},
    {"Meta on the Alt key", 64, XK_Meta_L, K::kOption},
    {"Alt right", 108, XK_Alt_R, K::kRightOption},
    {"Right Alt as AltGr stays Right Option", 108, XK_ISO_Level3_Shift, K::kRightOption},
    {"Control left", 37, XK_Control_L, K::kControl},
    {"Control right", 105, XK_Control_R, K::kRightControl},
    {"Shift left", 50, XK_Shift_L, K::kShift},
    {"Shift right", 62, XK_Shift_R, K::kRightShift},
    {"Caps Lock", 66, XK_Caps_Lock, K::kCapsLock},
    {"Caps Lock key made Control", 66, XK_Control_L, K::kControl},
    {"Alt and Super swapped", 64, XK_Super_L, K::kCommand},
    {"a keyboard's Fn key", 200, kFn, K::kFunction},
    // Named keys by what they do.
    {"F5", 71, XK_F5, K::kF5},
    {"F6 position typing F5", 72, XK_F5, K::kF5},
    {"F20", 198, XK_F20, K::kF20},
    {"Escape", 9, XK_Escape, K::kEscape},
    {"Caps Lock key made Escape", 66, XK_Escape, K::kEscape},
    {"Escape key made Caps Lock", 9, XK_Caps_Lock, K::kCapsLock},
    {"Return", 36, XK_Return, K::kReturn},
    {"keypad Enter", 104, XK_KP_Enter, K::kKeypadEnter},
    {"BackSpace is Delete", 22, XK_BackSpace, K::kDelete},
    {"Delete is forward delete", 119, XK_Delete, K::kForwardDelete},
    {"Insert is Help", 118, XK_Insert, K::kHelp},
    {"Left arrow", 113, XK_Left, K::kLeftArrow},
    {"Page Down", 117, XK_Next, K::kPageDown},
    // Keys shortcuts do not use.
    {"Menu key", 135, XK_Menu, std::nullopt},
    {"third-level chooser without a place", 92, XK_ISO_Level3_Shift, std::nullopt},
    {"no key", 255, NoSymbol, std::nullopt},
    {"below the key range", 3, NoSymbol, std::nullopt},
};

TEST(X11KeyMapTest, ServerKeysBecomeShortcutKeyCodes) {
    for (const KeyMapCase& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(X11KeyMap::shortcutKeyCode(c.xKeyCode, c.keysym), c.expected);
    }
}

class X11KeyMapServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        server_ = PrivateXServer::start(whyNot);
        if (!server_) GTEST_SKIP() << whyNot;
        desktop_ = std::make_unique<TestDesktop>(server_->displayName());
        ASSERT_TRUE(desktop_->ok());
    }
    std::unique_ptr<PrivateXServer> server_;
    std::unique_ptr<TestDesktop> desktop_;
};

TEST_F(X11KeyMapServerTest, EveryKeyOfTheTableIsFoundOnAUsKeyboard) {
    const X11KeyMap map = X11KeyMap::read(desktop_->display());
    ASSERT_EQ(map.error(), "");
    EXPECT_TRUE(map.hasKernelKeyNumbers());
    for (const auto& row : K::linuxKeyCodeTable()) {
        const unsigned x = row.linuxKeyCode + K::kX11KeyCodeOffset;
        if (x > 255) continue; // beyond what X can number (the Fn key)
        SCOPED_TRACE("kernel key " + std::to_string(row.linuxKeyCode));
        EXPECT_EQ(map.toShortcutKeyCode(x), row.keyCode);
        EXPECT_THAT(map.toXKeyCodes(row.keyCode), ::testing::Contains(x));
    }
    EXPECT_TRUE(map.toXKeyCodes(K::kFunction).empty()) << "a US keyboard has no Fn key for X";
    EXPECT_EQ(map.toXKeyCodes(K::kF5), std::vector<unsigned>{desktop_->keyCode(XK_F5)});
}

TEST_F(X11KeyMapServerTest, KeysAreFoundByWhatTheyTypeInAGroup) {
    const X11KeyMap map = X11KeyMap::read(desktop_->display());
    const unsigned v = desktop_->keyCode(XK_v), one = desktop_->keyCode(XK_1);
    const std::tuple<X11KeyMap::KeySymbol, std::optional<unsigned>, bool> cases[] = {
        {XK_v, v, false},
        {XK_V, v, true},
        {XK_exclam, one, true},
        {XK_Return, desktop_->keyCode(XK_Return), false},
        {XK_eacute, std::nullopt, false}, // no key types it on a US keyboard
    };
    for (const auto& [keysym, key, shift] : cases) {
        SCOPED_TRACE(XKeysymToString(keysym));
        auto found = map.keyTyping(keysym, 0);
        ASSERT_EQ(found.has_value(), key.has_value());
        if (!found) continue;
        EXPECT_EQ(found->xKeyCode, *key);
        EXPECT_EQ(found->needsShift, shift);
    }
    // A group the key does not have wraps around to the ones it has.
    ASSERT_TRUE(map.keyTyping(XK_v, 1));
    EXPECT_EQ(map.keyTyping(XK_v, 1)->xKeyCode, v);
}

// The layouts of the first launch's choice: Right Alt is a plain Alt key in "us", the character
// chooser (AltGr) in "de"; neither has an Fn key.
TEST_F(X11KeyMapServerTest, TheKeyboardMapTellsWhetherRightAltTypesCharacters) {
    if (std::system("command -v setxkbmap >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs setxkbmap (x11-xkb-utils; test.sh installs it)";
    const std::string display = server_->displayName();
    struct KeyMapCase {
        const char* layout;
        bool rightAltTypes;
    };
    for (const KeyMapCase& c : {KeyMapCase{"de", true}, KeyMapCase{"us", false}, KeyMapCase{"fr", true}}) {
        SCOPED_TRACE(c.layout);
        const std::string command = "setxkbmap -display " + display + " " + c.layout;
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::optional<KeyboardMapReading> reading = X11KeyboardMap(display).read();
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->rightAltTypesCharacters, c.rightAltTypes);
        EXPECT_TRUE(reading->keyCodes.contains(K::kRightOption));
        EXPECT_TRUE(reading->keyCodes.contains(K::kF5));
        EXPECT_FALSE(reading->keyCodes.contains(K::kFunction));
    }
    EXPECT_FALSE(X11KeyboardMap(":-1").read()) << "no display: nothing read";
}

} // namespace
} // namespace talvora
