#include "platform/linux/X11KeyInjector.h"

#include "ShortcutCore/ShortcutKeyCode.h"

#include "X11TestSupport.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <new>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

namespace K = ShortcutKeyCode;
using ::testing::ElementsAreArray;
using testing::PrivateXServer;
using testing::TestDesktop;

// What the window received, as (press, key symbol, modifier state) — the view of an application.
struct Received {
    bool press;
    KeySym keysym;
    unsigned state;
    bool operator==(const Received&) const = default;
};
void PrintTo(const Received& r, std::ostream* out) {
    *out << (r.press ? "press " : "release ") << XKeysymToString(r.keysym) << " state " << r.state;
}

class X11KeyInjectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        server_ = PrivateXServer::start(whyNot);
        if (!server_) GTEST_SKIP() << whyNot;
        desktop_ = std::make_unique<TestDesktop>(server_->displayName());
        ASSERT_TRUE(desktop_->ok());
        desktop_->openFocusedWindow();
        injector_ = std::make_unique<X11KeyInjector>(server_->displayName());
    }

    // The key events the window received up to the test's Z tap, which follows everything before it.
    std::vector<XKeyEvent> keyEventsUntilMarker() {
        desktop_->tap(XK_z);
        const unsigned z = desktop_->keyCode(XK_z);
        ManualScheduler idle;
        EXPECT_TRUE(testing::pumpUntil(idle, *desktop_, [&] { return desktop_->receivedKey(z, false); }));
        std::vector<XKeyEvent> events;
        for (const XEvent& event : desktop_->received()) {
            if (event.type != x11::kKeyPress && event.type != x11::kKeyRelease) continue;
            if (event.xkey.keycode == z) break;
            events.push_back(event.xkey);
        }
        desktop_->clearReceived();
        return events;
    }
    std::vector<Received> receivedUntilMarker() {
        std::vector<Received> received;
        for (XKeyEvent event : keyEventsUntilMarker())
            received.push_back({event.type == x11::kKeyPress, XLookupKeysym(&event, 0), event.state});
        return received;
    }

    std::unique_ptr<PrivateXServer> server_;
    std::unique_ptr<TestDesktop> desktop_;
    std::unique_ptr<X11KeyInjector> injector_;
};

TEST_F(X11KeyInjectorTest, ChordsReachTheFocusedWindowAsTheirKeys) {
    struct Case {
        const char* name;
        KeyChord chord;
        int count;
        std::vector<Received> expected;
    };
    const Case cases[] = {
        {"paste",
         KeyChord::paste(),
         1,
         {{true, XK_Control_L, 0},
          {true, XK_v, ControlMask},
          {false, XK_v, ControlMask},
          {false, XK_Control_L, ControlMask}}},
        {"paste the primary selection",
         KeyChord::primarySelectionPaste(),
         1,
         {{true, XK_Shift_L, 0},
          {true, XK_Insert, ShiftMask},
          {false, XK_Insert, ShiftMask},
          {false, XK_Shift_L, ShiftMask}}},
        {"return", KeyChord::pressReturn(), 1, {{true, XK_Return, 0}, {false, XK_Return, 0}}},
        {"delete backward",
         KeyChord::deleteBackward(),
         1,
         {{true, XK_BackSpace, 0}, {false, XK_BackSpace, 0}}},
        {"select three characters to the left",
         KeyChord::selectLeft(),
         3,
         {{true, XK_Shift_L, 0},
          {true, XK_Left, ShiftMask},
          {false, XK_Left, ShiftMask},
          {true, XK_Left, ShiftMask},
          {false, XK_Left, ShiftMask},
          {true, XK_Left, ShiftMask},
          {false, XK_Left, ShiftMask},
          {false, XK_Shift_L, ShiftMask}}},
        {"a character that needs Shift",
         {InjectedKey::Character, U'!', 0},
         1,
         {{true, XK_Shift_L, 0},
          {true, XK_1, ShiftMask},
          {false, XK_1, ShiftMask},
          {false, XK_Shift_L, ShiftMask}}},
        {"no presses", KeyChord::pressReturn(), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(injector_->post(c.chord, c.count).ok());
        EXPECT_THAT(receivedUntilMarker(), ElementsAreArray(c.expected));
    }
}

TEST_F(X11KeyInjectorTest, PastePressesTheKeyThatTypesVInTheCurrentLayout) {
    // A layout where "v" sits on the K key and "k" on the V key.
    Display* display = desktop_->display();
    const unsigned vKey = desktop_->keyCode(XK_v), kKey = desktop_->keyCode(XK_k);
    KeySym vSymbols[] = {XK_v, XK_V}, kSymbols[] = {XK_k, XK_K};
    XChangeKeyboardMapping(display, static_cast<int>(kKey), 2, vSymbols, 1);
    XChangeKeyboardMapping(display, static_cast<int>(vKey), 2, kSymbols, 1);
    XSync(display, x11::kFalse);

    ASSERT_TRUE(injector_->post(KeyChord::paste()).ok());
    std::vector<unsigned> pressed;
    for (const XKeyEvent& event : keyEventsUntilMarker())
        if (event.type == x11::kKeyPress) pressed.push_back(event.keycode);
    EXPECT_EQ(pressed, (std::vector<unsigned>{desktop_->keyCode(XK_Control_L), kKey}));
    // A virtual keyboard below the server presses the same key, by its evdev code.
    EXPECT_EQ(injector_->evdevKeyTyping(U'v'), static_cast<int>(kKey) - 8);
    EXPECT_EQ(injector_->evdevKeyTyping(U'\u2603'), std::nullopt);
}

// What a client with the server's map now reads for a key event: the symbol for its key, modifiers and
// layout group.
KeySym typedBy(Display* display, const XKeyEvent& event) {
    XkbDescPtr map = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!map) return NoSymbol;
    unsigned consumed = 0;
    KeySym keysym = NoSymbol;
    XkbTranslateKeyCode(map, static_cast<KeyCode>(event.keycode), event.state, &consumed, &keysym);
    XkbFreeKeyboard(map, 0, x11::kTrue);
    return keysym;
}

// Layouts without a Latin "v" in the active group: Control with the key at the "v" position would be
// Control+м or Control+K there, a shortcut of its own, never a paste.
TEST_F(X11KeyInjectorTest, PasteTypesVInLayoutsWhoseActiveGroupHasNone) {
    if (std::system("command -v setxkbmap >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs setxkbmap (x11-xkb-utils; test.sh installs it)";
    Display* display = desktop_->display();
    struct Case {
        const char* setxkbmap;
        int activeGroup;
        bool lendsAKey; // no group has "v": a spare key code is lent it
    };
    const Case cases[] = {
        {"-layout ru", 0, true},
        {"-layout il", 0, true},
        {"-layout us,ru -variant dvorak,", 1, false},
        {"-layout ru,us", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setxkbmap);
        ASSERT_EQ(std::system(("setxkbmap -display " + server_->displayName() + " " + c.setxkbmap).c_str()),
                  0);
        XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(c.activeGroup));
        XSync(display, x11::kFalse);
        std::optional<X11KeyInjector> injector(std::in_place, server_->displayName());
        const std::vector<KeyChord> chords = {KeyChord::paste(), KeyChord::terminalPaste()};
        for (const KeyChord& chord : chords) {
            SCOPED_TRACE(chord.modifiers);
            ASSERT_TRUE(injector->post(chord).ok());
            // F12 marks the end: every layout has it on the same key.
            const unsigned marker = desktop_->keyCode(XK_F12);
            desktop_->tap(XK_F12);
            ManualScheduler idle;
            ASSERT_TRUE(
                testing::pumpUntil(idle, *desktop_, [&] { return desktop_->receivedKey(marker, false); }));
            std::vector<KeySym> typed;
            for (const XEvent& event : desktop_->received())
                if (event.type == x11::kKeyPress && event.xkey.keycode != marker)
                    typed.push_back(typedBy(display, event.xkey));
            desktop_->clearReceived();
            const bool shifted = chord.modifiers & KeyChord::kShift;
            ASSERT_FALSE(typed.empty());
            EXPECT_EQ(typed.back(), shifted ? XK_V : XK_v);
        }
        XkbStateRec state{};
        XkbGetState(display, XkbUseCoreKbd, &state);
        EXPECT_EQ(state.group, c.activeGroup) << "the user's group was not put back";

        // The lent key code is given back when the injector closes.
        auto lentKeys = [&] {
            int found = 0;
            XkbDescPtr map = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
            for (int key = map->min_key_code; key <= map->max_key_code; ++key)
                if (XkbKeyNumGroups(map, key) > 0 && XkbKeySymEntry(map, key, 0, 0) == XK_v) ++found;
            XkbFreeKeyboard(map, 0, x11::kTrue);
            return found;
        };
        const int withInjector = lentKeys();
        injector.reset();
        if (c.lendsAKey) {
            EXPECT_EQ(withInjector, 1);
            EXPECT_EQ(lentKeys(), 0) << "the lent key code kept its letter";
        }
    }
}

// A run killed during a paste under a layout without "v" leaves the key code it lent the letter (some
// keyboards send that code). The lend was noted first; the next start gives the key code back, unless
// the layout was loaded again since (the key code is the layout's then) or the note is another display's.
TEST_F(X11KeyInjectorTest, AKeyCodeLentByARunThatWasKilledIsGivenBackAtTheNextStart) {
    if (std::system("command -v setxkbmap >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs setxkbmap (x11-xkb-utils; test.sh installs it)";
    Display* display = desktop_->display();
    testing::TempDir folder;
    const std::filesystem::path record = folder.path() / "lent-key";
    auto keysWithV = [&] {
        std::vector<unsigned> found;
        XkbDescPtr map = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
        for (int key = map->min_key_code; key <= map->max_key_code; ++key)
            if (XkbKeyNumGroups(map, key) > 0 && XkbKeySymEntry(map, key, 0, 0) == XK_v)
                found.push_back(static_cast<unsigned>(key));
        XkbFreeKeyboard(map, 0, x11::kTrue);
        return found;
    };
    auto pasteAndGetKilled = [&] {
        // Never destroyed, as a killed run's injector is not: its lend stays.
        alignas(X11KeyInjector) static unsigned char killedRuns[4][sizeof(X11KeyInjector)];
        static int runs = 0;
        auto* killed = new (killedRuns[runs++ % 4]) X11KeyInjector(server_->displayName(), record);
        EXPECT_TRUE(killed->post(KeyChord::paste()).ok());
    };
    auto setLayout = [&](const std::string& layout) {
        ASSERT_EQ(std::system(("setxkbmap -display " + server_->displayName() + " " + layout).c_str()), 0);
        XSync(display, x11::kFalse);
    };
    setLayout("-layout ru");
    ASSERT_TRUE(keysWithV().empty());

    pasteAndGetKilled();
    const auto lent = keysWithV();
    ASSERT_EQ(lent.size(), 1u);
    ASSERT_TRUE(std::filesystem::exists(record)) << "the lend was not noted";
    {
        // Another display's note is left for that display.
        X11KeyInjector elsewhere(":4242", record);
        EXPECT_EQ(elsewhere.returnKeyLeftLent(), std::nullopt);
    }
    X11KeyInjector nextStart(server_->displayName(), record);
    const auto given = nextStart.returnKeyLeftLent();
    ASSERT_TRUE(given);
    EXPECT_EQ(*given, "key code " + std::to_string(lent[0]) + " (lent v)");
    EXPECT_TRUE(keysWithV().empty()) << "the key code still types v";
    EXPECT_FALSE(std::filesystem::exists(record));

    // The layout loaded again after the crash: the key code is its own, left as it is.
    pasteAndGetKilled();
    ASSERT_EQ(keysWithV().size(), 1u);
    setLayout("-layout ru");
    X11KeyInjector afterReload(server_->displayName(), record);
    EXPECT_EQ(afterReload.returnKeyLeftLent(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(record));

    // A damaged note is dropped and changes no key.
    for (const char* damaged : {"", "display\nkeycode 999\n", "keycode 248\nkeysym 118\nprevious 0 0\n"}) {
        SCOPED_TRACE(damaged);
        std::ofstream(record) << damaged;
        X11KeyInjector start(server_->displayName(), record);
        EXPECT_EQ(start.returnKeyLeftLent(), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(record));
    }

    // A paste that gives its key code back leaves no note.
    {
        X11KeyInjector run(server_->displayName(), record);
        ASSERT_TRUE(run.post(KeyChord::paste()).ok());
        EXPECT_TRUE(std::filesystem::exists(record));
    }
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_TRUE(keysWithV().empty());
}

// Keys pressed below the X server (a virtual keyboard, the remote desktop portal's key codes) go through
// the compositor's layout, which the server mirrors: where it has "v" decides which key, if any, is sent.
TEST_F(X11KeyInjectorTest, TheLayoutKeyForVIsInTheActiveGroupAnotherOrNowhere) {
    if (std::system("command -v setxkbmap >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs setxkbmap (x11-xkb-utils; test.sh installs it)";
    Display* display = desktop_->display();
    constexpr int kEvdevV = 47, kEvdevDot = 52;
    using Where = LayoutKey::Where;
    const struct {
        const char* setxkbmap;
        int activeGroup;
        LayoutKey expected;
    } cases[] = {
        {"-layout us", 0, {Where::ActiveGroup, kEvdevV}},
        {"-layout us -variant dvorak", 0, {Where::ActiveGroup, kEvdevDot}},
        {"-layout us,ru -variant dvorak,", 1, {Where::OtherGroup, kEvdevDot}},
        {"-layout ru", 0, {Where::Nowhere, 0}},
        {"-layout il", 0, {Where::Nowhere, 0}},
        {"-layout ru,il", 1, {Where::Nowhere, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setxkbmap);
        ASSERT_EQ(std::system(("setxkbmap -display " + server_->displayName() + " " + c.setxkbmap).c_str()),
                  0);
        XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(c.activeGroup));
        XSync(display, x11::kFalse);
        const LayoutKey key = injector_->layoutKeyTyping(U'v');
        EXPECT_EQ(key.where, c.expected.where);
        EXPECT_EQ(key.evdevCode, c.expected.evdevCode);
        EXPECT_EQ(injector_->evdevKeyTyping(U'v'), c.expected.where == Where::ActiveGroup
                                                       ? std::optional<int>(c.expected.evdevCode)
                                                       : std::nullopt);
    }
}

TEST_F(X11KeyInjectorTest, PressedKeysAreReadInShortcutKeyCodes) {
    desktop_->key(XK_Shift_R, true);
    desktop_->key(XK_F5, true);
    auto pressed = injector_->pressedKeyCodes();
    ASSERT_TRUE(pressed.ok()) << pressed.error();
    EXPECT_EQ(pressed.value(), (std::set<std::uint16_t>{K::kRightShift, K::kF5}));

    desktop_->key(XK_F5, false);
    desktop_->key(XK_Shift_R, false);
    pressed = injector_->pressedKeyCodes();
    ASSERT_TRUE(pressed.ok());
    EXPECT_TRUE(pressed.value().empty());
}

TEST_F(X11KeyInjectorTest, ACharacterNoKeyTypesIsAnErrorAndNothingIsPressed) {
    auto posted = injector_->post({InjectedKey::Character, U'\u2603', KeyChord::kControl});
    ASSERT_FALSE(posted.ok());
    EXPECT_EQ(posted.error(), "no key types U+2603 in the current keyboard layout");
    EXPECT_TRUE(receivedUntilMarker().empty()) << "a modifier was pressed all the same";
}

TEST_F(X11KeyInjectorTest, AnUnreachableDisplayIsAnError) {
    X11KeyInjector nowhere(":4711");
    auto posted = nowhere.post(KeyChord::pressReturn());
    ASSERT_FALSE(posted.ok());
    EXPECT_THAT(posted.error(), ::testing::HasSubstr("cannot open the X display"));
    EXPECT_FALSE(nowhere.pressedKeyCodes().ok());
}

} // namespace
} // namespace talvora
