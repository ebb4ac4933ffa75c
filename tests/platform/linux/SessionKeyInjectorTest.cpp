#include "platform/linux/SessionKeyInjector.h"

#include "platform/fake/FakeKeyInjector.h"
#include "platform/linux/DesktopSession.h"
#include "platform/linux/UinputKeyboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <map>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using Kind = DesktopSessionKind;

TEST(DesktopSessionTest, TheSessionKindComesFromTheLoginManagerThenTheDisplayVariables) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        Kind expected;
        std::optional<std::string> qtPlatform;
    };
    const Case cases[] = {
        {"X11 login", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, Kind::X11, std::nullopt},
        {"Wayland login with its X server",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
         Kind::WaylandWithX,
         "xcb"},
        {"Wayland login without an X server",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         Kind::Wayland,
         std::nullopt},
        {"compositor started from a console",
         {{"XDG_SESSION_TYPE", "tty"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}},
         Kind::WaylandWithX,
         "xcb"},
        {"X server started from a console", {{"XDG_SESSION_TYPE", "tty"}, {"DISPLAY", ":0"}}, Kind::X11, std::nullopt},
        {"nested compositor inside an X11 login",
         {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}},
         Kind::X11,
         std::nullopt},
        {"no login manager, X display only", {{"DISPLAY", ":5"}}, Kind::X11, std::nullopt},
        {"empty variables count as unset",
         {{"XDG_SESSION_TYPE", ""}, {"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}},
         Kind::None,
         std::nullopt},
        {"console", {{"XDG_SESSION_TYPE", "tty"}}, Kind::None, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = DesktopSession::detect([&c](const char* name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        });
        EXPECT_EQ(session.kind, c.expected);
        EXPECT_EQ(session.preferredQtPlatform(), c.qtPlatform);
    }
}

TEST(KeySenderChoiceTest, PicksTheSenderThatReachesTheFocusedWindow) {
    using S = KeySender;
    struct Case {
        Kind session;
        bool portalReady, uinputWritable, targetIsXClient;
        std::optional<KeySender> expected;
    };
    const Case cases[] = {
        // The X server reaches every window of an X11 session.
        {Kind::X11, false, false, false, S::XTest},
        {Kind::X11, true, true, false, S::XTest},
        // On Wayland the portal first, then the virtual keyboard; both reach any window.
        {Kind::WaylandWithX, true, true, true, S::RemoteDesktopPortal},
        {Kind::WaylandWithX, true, false, false, S::RemoteDesktopPortal},
        {Kind::Wayland, true, false, false, S::RemoteDesktopPortal},
        {Kind::WaylandWithX, false, true, true, S::VirtualKeyboard},
        {Kind::Wayland, false, true, false, S::VirtualKeyboard},
        // XTEST only while an X client has the focus: it would not reach a Wayland window.
        {Kind::WaylandWithX, false, false, true, S::XTest},
        {Kind::WaylandWithX, false, false, false, std::nullopt},
        {Kind::Wayland, false, false, true, std::nullopt},
        {Kind::Wayland, false, false, false, std::nullopt},
        {Kind::None, true, true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "session " << static_cast<int>(c.session) << " portal " << c.portalReady << " uinput "
                     << c.uinputWritable << " X client " << c.targetIsXClient);
        EXPECT_EQ(chooseKeySender({c.session, c.portalReady, c.uinputWritable, c.targetIsXClient}), c.expected);
    }
}

struct Senders {
    FakeKeyInjector portal, uinput, xtest;
    bool portalReady = false, uinputWritable = false, xClient = false;
    int xClientAsked = 0;

    SessionKeyInjector injector(Kind session) {
        return SessionKeyInjector(session, {&portal, [this] { return portalReady; }, &uinput,
                                            [this] { return uinputWritable; }, &xtest, [this] {
                                                ++xClientAsked;
                                                return xClient;
                                            }});
    }
    std::size_t total() const { return portal.posted.size() + uinput.posted.size() + xtest.posted.size(); }
};

TEST(SessionKeyInjectorTest, EachPasteGoesThroughTheSenderChosenAtThatMoment) {
    Senders s;
    auto keys = s.injector(Kind::WaylandWithX);

    s.xClient = true;
    ASSERT_TRUE(keys.post(KeyChord::paste()));
    EXPECT_THAT(s.xtest.posted, ElementsAre(FakeKeyInjector::Posted{KeyChord::paste(), 1}));

    // The consent came in meanwhile: the portal takes over, and the focused window is no longer asked.
    s.portalReady = true;
    s.xClientAsked = 0;
    ASSERT_TRUE(keys.post(KeyChord::terminalPaste(), 2));
    EXPECT_THAT(s.portal.posted, ElementsAre(FakeKeyInjector::Posted{KeyChord::terminalPaste(), 2}));
    EXPECT_EQ(s.xClientAsked, 0);
    EXPECT_EQ(s.xtest.posted.size(), 1u);

    s.portalReady = false;
    s.uinputWritable = true;
    ASSERT_TRUE(keys.post(KeyChord::pressReturn()));
    EXPECT_THAT(s.uinput.posted, ElementsAre(FakeKeyInjector::Posted{KeyChord::pressReturn(), 1}));
}

TEST(SessionKeyInjectorTest, APasteNoSenderCanCarryFailsAndNothingIsPressed) {
    struct Case {
        const char* name;
        Kind session;
        std::function<void(Senders&)> setUp;
    };
    const Case cases[] = {
        {"Wayland window in front, no consent, no uinput", Kind::WaylandWithX, [](Senders&) {}},
        {"no X server at all", Kind::Wayland, [](Senders& s) { s.xClient = true; }},
        {"no graphical session", Kind::None, [](Senders& s) { s.portalReady = s.uinputWritable = s.xClient = true; }},
        {"the portal takes the call but fails it", Kind::Wayland,
         [](Senders& s) {
             s.portalReady = true;
             s.portal.failPostWith = "the remote desktop portal refused a key";
         }},
        {"the X server fails the keys", Kind::X11, [](Senders& s) { s.xtest.failPostWith = "no XTEST"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Senders s;
        c.setUp(s);
        auto keys = s.injector(c.session);
        auto posted = keys.post(KeyChord::paste());
        ASSERT_FALSE(posted);
        EXPECT_FALSE(posted.error().empty());
        EXPECT_EQ(s.total(), 0u);
    }
}

TEST(UinputKeyboardTest, ChordsBecomeEvdevKeysWithTheModifiersAroundThem) {
    const auto usLayout = UinputKeyboard::CharacterKey{};
    EXPECT_THAT(UinputKeyboard::keyEvents(KeyChord::terminalPaste(), 1, usLayout),
                ElementsAre(std::pair{KEY_LEFTCTRL, true}, std::pair{KEY_LEFTSHIFT, true}, std::pair{KEY_V, true},
                            std::pair{KEY_V, false}, std::pair{KEY_LEFTSHIFT, false},
                            std::pair{KEY_LEFTCTRL, false}));
    EXPECT_THAT(UinputKeyboard::keyEvents(KeyChord::deleteBackward(), 2, usLayout),
                ElementsAre(std::pair{KEY_BACKSPACE, true}, std::pair{KEY_BACKSPACE, false},
                            std::pair{KEY_BACKSPACE, true}, std::pair{KEY_BACKSPACE, false}));
    // The layout decides where the character is: "v" sits on the US "." key in Dvorak.
    const auto dvorak = [](char32_t c) -> std::optional<int> {
        return c == U'v' ? std::optional<int>(KEY_DOT) : std::nullopt;
    };
    EXPECT_THAT(UinputKeyboard::keyEvents(KeyChord::paste(), 1, dvorak),
                ElementsAre(std::pair{KEY_LEFTCTRL, true}, std::pair{KEY_DOT, true}, std::pair{KEY_DOT, false},
                            std::pair{KEY_LEFTCTRL, false}));
    // A character with no key presses nothing at all, and the keyboard says so instead of pressing Control.
    EXPECT_TRUE(UinputKeyboard::keyEvents({InjectedKey::Character, U'\u00e9', KeyChord::kControl}, 1, usLayout).empty());
    UinputKeyboard keyboard("/nonexistent/uinput");
    EXPECT_FALSE(keyboard.open());
    EXPECT_FALSE(keyboard.post(KeyChord::paste()));
    EXPECT_FALSE(UinputKeyboard::isWritable("/nonexistent/uinput"));
}

// The virtual keyboard's key for "v" as the compositor's layout has it: where no key of the layout types
// it, Control with the US "v" key would be Control+м (another shortcut), so nothing is pressed.
TEST(UinputKeyboardTest, TheKeyForACharacterFollowsTheLayoutAndIsNoneWhereTheLayoutLacksIt) {
    using Where = LayoutKey::Where;
    const struct {
        const char* name;
        LayoutKey inLayout;
        std::optional<int> key;
    } cases[] = {
        {"in the active group (Dvorak)", {Where::ActiveGroup, KEY_DOT}, KEY_DOT},
        {"only in another group (Russian beside US)", {Where::OtherGroup, KEY_V}, KEY_V},
        {"nowhere (Russian or Hebrew alone)", {Where::Nowhere, 0}, std::nullopt},
        {"layout unknown", {Where::Unknown, 0}, KEY_V},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UinputKeyboard::keyFor(U'v', c.inLayout), c.key);
        const auto events = UinputKeyboard::keyEvents(KeyChord::paste(), 1, [&](char32_t character) {
            return UinputKeyboard::keyFor(character, c.inLayout);
        });
        EXPECT_EQ(events.empty(), !c.key);
    }
}

} // namespace
} // namespace talvora
