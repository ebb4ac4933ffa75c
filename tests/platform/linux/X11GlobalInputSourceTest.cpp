#include "platform/linux/X11GlobalInputSource.h"

#include "ShortcutCore/HotkeyManager.h"
#include "ShortcutCore/ShortcutKeyCode.h"
#include "foundation/ManualScheduler.h"
#include "platform/linux/GlobalInputShortcutBackend.h"
#include "platform/linux/X11Connection.h"
#include "support/TestSupport.h"

#include "X11TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using testing::PrivateXServer;
using testing::pumpUntil;
using testing::TestDesktop;
namespace K = ShortcutKeyCode;

// The events a handler saw, and a rule for what it swallows.
struct Recorder {
    std::vector<GlobalInputEvent> events;
    std::set<std::uint16_t> consumedKeys;
    GlobalInputSource::EventHandler handler() {
        return [this](const GlobalInputEvent& event) {
            events.push_back(event);
            return consumedKeys.contains(event.keyCode) ? GlobalInputDecision::Consume
                                                        : GlobalInputDecision::PassThrough;
        };
    }
    // (key code, down) of each key event, in order.
    std::vector<std::pair<std::uint16_t, bool>> keys() const {
        std::vector<std::pair<std::uint16_t, bool>> keys;
        for (const auto& event : events)
            if (event.kind == GlobalInputEvent::Kind::Key) keys.emplace_back(event.keyCode, event.isDown);
        return keys;
    }
};

class X11GlobalInputSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        server_ = PrivateXServer::start(whyNot);
        if (!server_) GTEST_SKIP() << whyNot;
        desktop_ = std::make_unique<TestDesktop>(server_->displayName());
        ASSERT_TRUE(desktop_->ok());
        desktop_->openFocusedWindow();
    }

    // The test's XTEST keys stand for the user's keyboard. The answer limit is generous: under a loaded
    // test run the test thread, which answers, may be slow to get the processor.
    X11GlobalInputSource::Options userKeyboard() const { return {server_->displayName(), true, 10.0}; }

    bool pump(auto done) { return pumpUntil(scheduler_, *desktop_, done); }
    // Taps Z, which nothing grabs, and waits until the window has it: the events sent before it have all
    // been delivered (or swallowed) by then.
    void settle() {
        desktop_->tap(XK_z);
        ASSERT_TRUE(pump([&] { return desktop_->receivedKey(desktop_->keyCode(XK_z), false); }));
    }
    unsigned key(KeySym keysym) const { return desktop_->keyCode(keysym); }

    std::unique_ptr<PrivateXServer> server_;
    std::unique_ptr<TestDesktop> desktop_;
    ManualScheduler scheduler_;
};

// The dictation engine as the application runs it: source, backend and hotkey manager.
struct ShortcutEngine {
    ShortcutEngine(ManualScheduler& scheduler, X11GlobalInputSource::Options options)
        : source(scheduler, std::move(options)), backend(source, scheduler), manager(backend) {
        backend.shortcutKeys = [this] {
            return GlobalInputShortcutBackend::shortcutKeysOf(manager.configuration());
        };
        manager.onShortcutEvent = [this](ShortcutEvent event) { shortcuts.push_back(event); };
    }
    bool start(const ShortcutBinding& hold) {
        auto configuration = ShortcutConfiguration::standard();
        configuration.hold = hold;
        return manager.start(configuration, std::nullopt).ok();
    }
    X11GlobalInputSource source;
    GlobalInputShortcutBackend backend;
    HotkeyManager manager;
    std::vector<ShortcutEvent> shortcuts;
};

TEST_F(X11GlobalInputSourceTest, HoldShortcutPressAndReleaseReachTheHandlerInOrderAndAreSwallowed) {
    const std::pair<ShortcutPreset, KeySym> presets[] = {{ShortcutPreset::F5, XK_F5},
                                                         {ShortcutPreset::RightOption, XK_Alt_R}};
    for (const auto& [preset, keysym] : presets) {
        SCOPED_TRACE(XKeysymToString(keysym));
        ShortcutEngine engine(scheduler_, userKeyboard());
        ASSERT_TRUE(engine.start(ShortcutBinding::forPreset(preset)));
        desktop_->clearReceived();

        desktop_->key(keysym, true);
        ASSERT_TRUE(pump([&] { return !engine.shortcuts.empty(); }));
        EXPECT_THAT(engine.shortcuts, ElementsAre(ShortcutEvent::HoldActivated));
        desktop_->key(keysym, false);
        ASSERT_TRUE(pump([&] { return engine.shortcuts.size() == 2; }));
        EXPECT_THAT(engine.shortcuts,
                    ElementsAre(ShortcutEvent::HoldActivated, ShortcutEvent::HoldDeactivated));

        settle();
        EXPECT_FALSE(desktop_->receivedKey(key(keysym), true))
            << "the shortcut's press reached the application";
        EXPECT_FALSE(desktop_->receivedKey(key(keysym), false))
            << "the shortcut's release reached the application";
    }
}

// Held, a modifier shortcut leaves the focused window its keyboard: the window sees no focus change (an
// inline editor stays open, a field does not select all when the keyboard comes back), nothing of the
// shortcut key, and the keys typed meanwhile arrive as typed, without the shortcut's modifier. With Caps Lock
// on as well.
TEST_F(X11GlobalInputSourceTest, AHeldModifierShortcutLeavesTheFocusedWindowItsKeyboard) {
    for (bool capsLock : {false, true}) {
        SCOPED_TRACE(capsLock ? "Caps Lock on" : "Caps Lock off");
        if (capsLock) desktop_->tap(XK_Caps_Lock);
        ShortcutEngine engine(scheduler_, userKeyboard());
        ASSERT_TRUE(engine.start(ShortcutBinding::forPreset(ShortcutPreset::RightOption)));
        settle();
        desktop_->clearReceived();

        desktop_->key(XK_Alt_R, true);
        ASSERT_TRUE(pump([&] { return !engine.shortcuts.empty(); }));
        desktop_->tap(XK_a);
        ASSERT_TRUE(pump([&] { return desktop_->receivedKey(key(XK_a), false); }));
        desktop_->key(XK_Alt_R, false);
        ASSERT_TRUE(pump([&] { return engine.shortcuts.size() == 2; }));
        settle();

        EXPECT_THAT(engine.shortcuts, ElementsAre(ShortcutEvent::HoldActivated, ShortcutEvent::HoldDeactivated));
        EXPECT_TRUE(desktop_->focusChanges().empty())
            << desktop_->focusChanges().size() << " focus events reached the focused window";
        EXPECT_FALSE(desktop_->receivedKey(key(XK_Alt_R), true));
        EXPECT_FALSE(desktop_->receivedKey(key(XK_Alt_R), false));
        for (const XEvent& event : desktop_->received()) {
            if (event.type == x11::kKeyPress && event.xkey.keycode == key(XK_a)) {
                EXPECT_EQ(event.xkey.state & Mod1Mask, 0u) << "the key typed during the hold came with Alt";
            }
        }
        if (capsLock) desktop_->tap(XK_Caps_Lock);
    }
}

// A key typed in the very moment the modifier shortcut goes down, before the grab that took the shortcut
// ended, still reaches the application, in its place.
TEST_F(X11GlobalInputSourceTest, AKeyTypedTogetherWithAModifierShortcutStillReachesTheApplication) {
    ShortcutEngine engine(scheduler_, userKeyboard());
    ASSERT_TRUE(engine.start(ShortcutBinding::forPreset(ShortcutPreset::RightOption)));
    settle();
    desktop_->clearReceived();

    Display* display = desktop_->display();
    XTestFakeKeyEvent(display, key(XK_Alt_R), x11::kTrue, CurrentTime);
    XTestFakeKeyEvent(display, key(XK_b), x11::kTrue, CurrentTime);
    XTestFakeKeyEvent(display, key(XK_b), x11::kFalse, CurrentTime);
    XTestFakeKeyEvent(display, key(XK_c), x11::kTrue, CurrentTime);
    XTestFakeKeyEvent(display, key(XK_c), x11::kFalse, CurrentTime);
    XSync(display, x11::kFalse);
    ASSERT_TRUE(pump([&] { return desktop_->receivedKey(key(XK_c), false); }));
    desktop_->key(XK_Alt_R, false);
    ASSERT_TRUE(pump([&] { return engine.shortcuts.size() == 2; }));
    settle();

    std::vector<unsigned> typed;
    for (const XEvent& event : desktop_->received())
        if (event.type == x11::kKeyPress) typed.push_back(event.xkey.keycode);
    EXPECT_THAT(typed, ElementsAre(key(XK_b), key(XK_c), key(XK_z)));
    EXPECT_TRUE(desktop_->focusChanges().empty());
}

TEST_F(X11GlobalInputSourceTest, TheCancelKeyIsSwallowedOnlyWhenTheOwnerUsedIt) {
    for (bool used : {true, false}) {
        SCOPED_TRACE(used ? "used" : "not used");
        ShortcutEngine engine(scheduler_, userKeyboard());
        int presses = 0;
        engine.manager.onCancelKeyPressed = [&] {
            ++presses;
            return used;
        };
        ASSERT_TRUE(engine.start(ShortcutBinding::forPreset(ShortcutPreset::F5)));
        desktop_->clearReceived();
        desktop_->tap(XK_Escape);
        settle();
        EXPECT_EQ(presses, 1);
        EXPECT_EQ(desktop_->receivedKey(key(XK_Escape), true), !used);
    }
}

TEST_F(X11GlobalInputSourceTest, OnlyGrabbedKeysTheHandlerConsumesAreSwallowed) {
    X11GlobalInputSource source(scheduler_, userKeyboard());
    Recorder recorder;
    recorder.consumedKeys = {K::kF5, K::kA}; // A is consumed but not grabbed: it cannot be held back
    ASSERT_TRUE(source.start({{K::kF5, K::kF6}, std::nullopt}, recorder.handler(), nullptr).ok());

    desktop_->tap(XK_F5);
    desktop_->tap(XK_F6);
    desktop_->tap(XK_a);
    settle();
    ASSERT_TRUE(pump([&] { return recorder.keys().size() == 8; }));

    EXPECT_FALSE(desktop_->receivedKey(key(XK_F5), true));
    EXPECT_FALSE(desktop_->receivedKey(key(XK_F5), false));
    EXPECT_TRUE(desktop_->receivedKey(key(XK_F6), true)) << "a grabbed key answered pass-through was kept";
    EXPECT_TRUE(desktop_->receivedKey(key(XK_F6), false));
    EXPECT_TRUE(desktop_->receivedKey(key(XK_a), true));
    EXPECT_THAT(recorder.keys(),
                ElementsAre(std::pair{K::kF5, true}, std::pair{K::kF5, false}, std::pair{K::kF6, true},
                            std::pair{K::kF6, false}, std::pair{K::kA, true}, std::pair{K::kA, false},
                            std::pair{K::kZ, true}, std::pair{K::kZ, false}));
}

TEST_F(X11GlobalInputSourceTest, KeysTypedWhileASwallowedKeyIsHeldReachTheApplication) {
    X11GlobalInputSource source(scheduler_, userKeyboard());
    Recorder recorder;
    recorder.consumedKeys = {K::kF5};
    ASSERT_TRUE(source.start({{K::kF5}, std::nullopt}, recorder.handler(), nullptr).ok());

    desktop_->key(XK_F5, true);
    desktop_->tap(XK_a);
    ASSERT_TRUE(pump([&] { return desktop_->receivedKey(key(XK_a), false); }));
    desktop_->key(XK_F5, false);
    ASSERT_TRUE(pump([&] { return recorder.keys().size() == 4; }));

    EXPECT_FALSE(desktop_->receivedKey(key(XK_F5), true));
    EXPECT_TRUE(desktop_->receivedKey(key(XK_a), true));
    EXPECT_THAT(recorder.keys(), ElementsAre(std::pair{K::kF5, true}, std::pair{K::kA, true},
                                             std::pair{K::kA, false}, std::pair{K::kF5, false}));
}

TEST_F(X11GlobalInputSourceTest, ModifierKeysAreReportedOnTheirSide) {
    X11GlobalInputSource source(scheduler_, userKeyboard());
    Recorder recorder;
    ASSERT_TRUE(source.start({}, recorder.handler(), nullptr).ok());

    const std::pair<KeySym, std::uint16_t> modifiers[] = {
        {XK_Super_L, K::kCommand},   {XK_Super_R, K::kRightCommand}, {XK_Alt_L, K::kOption},
        {XK_Alt_R, K::kRightOption}, {XK_Control_L, K::kControl},    {XK_Control_R, K::kRightControl},
        {XK_Shift_L, K::kShift},     {XK_Shift_R, K::kRightShift}};
    std::set<std::uint16_t> held;
    for (const auto& [keysym, code] : modifiers) {
        SCOPED_TRACE(XKeysymToString(keysym));
        ASSERT_NE(key(keysym), 0u) << "the test server's layout has no such key";
        desktop_->key(keysym, true);
        held.insert(code);
        ASSERT_TRUE(pump([&] { return !recorder.events.empty(); }));
        EXPECT_EQ(recorder.events.back(), GlobalInputEvent::key(code, true, held));
        recorder.events.clear();
    }
    desktop_->tap(XK_k);
    ASSERT_TRUE(pump([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(recorder.events.front(), GlobalInputEvent::key(K::kK, true, held));
    for (const auto& [keysym, code] : modifiers) desktop_->key(keysym, false);
    ASSERT_TRUE(pump([&] { return recorder.events.size() == 2 + std::size(modifiers); }));
    EXPECT_TRUE(recorder.events.back().heldModifierKeyCodes.empty());
    EXPECT_EQ(source.heldKeyCodes(), std::set<std::uint16_t>{});
}

TEST_F(X11GlobalInputSourceTest, KeysInjectedThroughXTestAreNotReportedByDefault) {
    // The application's own synthetic keys come from the XTEST device, like the test's keys here.
    X11GlobalInputSource source(scheduler_, {server_->displayName(), false, 10.0});
    Recorder recorder;
    recorder.consumedKeys = {K::kF5};
    ASSERT_TRUE(source.start({{K::kF5}, std::nullopt}, recorder.handler(), nullptr).ok());

    desktop_->key(XK_F5, true);
    // The grabbed press comes back to the window only once the source has finished with it.
    ASSERT_TRUE(pump([&] { return desktop_->receivedKey(key(XK_F5), true); }));
    desktop_->key(XK_F5, false);
    ASSERT_TRUE(pump([&] { return desktop_->receivedKey(key(XK_F5), false); }));
    scheduler_.runPending();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(source.heldKeyCodes(), std::set<std::uint16_t>{}) << "an injected key counted as held";
}

TEST_F(X11GlobalInputSourceTest, OnlyTheWatchedMouseButtonIsReportedAndSwallowed) {
    X11GlobalInputSource source(scheduler_, userKeyboard());
    std::vector<GlobalInputEvent> buttons;
    auto handler = [&](const GlobalInputEvent& event) {
        if (event.kind == GlobalInputEvent::Kind::MouseButton) buttons.push_back(event);
        return event.kind == GlobalInputEvent::Kind::MouseButton ? GlobalInputDecision::Consume
                                                                 : GlobalInputDecision::PassThrough;
    };
    ASSERT_TRUE(source.start({{}, 3}, handler, nullptr).ok()); // button number 3 is X button 8 ("back")

    desktop_->button(8, true);
    desktop_->button(8, false);
    desktop_->button(9, true);
    desktop_->button(9, false);
    ASSERT_TRUE(pump([&] { return desktop_->receivedButton(9, false); }));
    settle();
    // The source reports from its own thread: the window can have its events before the last report.
    EXPECT_TRUE(pump([&] { return buttons.size() >= 2; }));

    EXPECT_THAT(buttons,
                ElementsAre(GlobalInputEvent::mouseButton(3, true), GlobalInputEvent::mouseButton(3, false)));
    EXPECT_FALSE(desktop_->receivedButton(8, true));
    EXPECT_FALSE(desktop_->receivedButton(8, false));
    EXPECT_TRUE(desktop_->receivedButton(9, true));
}

TEST_F(X11GlobalInputSourceTest, AKeyboardMapChangeMovesTheGrab) {
    X11GlobalInputSource source(scheduler_, userKeyboard());
    Recorder recorder;
    recorder.consumedKeys = {K::kF5};
    ASSERT_TRUE(source.start({{K::kF5}, std::nullopt}, recorder.handler(), nullptr).ok());

    // Swap F5 and F6 in the layout: the key that types F5 now sits where F6 was.
    const unsigned f5Key = key(XK_F5), f6Key = key(XK_F6);
    KeySym f6 = XK_F6, f5 = XK_F5;
    XChangeKeyboardMapping(desktop_->display(), static_cast<int>(f5Key), 1, &f6, 1);
    XChangeKeyboardMapping(desktop_->display(), static_cast<int>(f6Key), 1, &f5, 1);
    XSync(desktop_->display(), x11::kFalse);

    // The source reads the new map before the events behind the change, and has moved its grab by the
    // time it reports the first of them.
    XTestFakeKeyEvent(desktop_->display(), f6Key, x11::kTrue, CurrentTime);
    XTestFakeKeyEvent(desktop_->display(), f6Key, x11::kFalse, CurrentTime);
    XSync(desktop_->display(), x11::kFalse);
    ASSERT_TRUE(pump([&] { return recorder.keys().size() == 2; }));
    EXPECT_THAT(recorder.keys(), ElementsAre(std::pair{K::kF5, true}, std::pair{K::kF5, false}));

    desktop_->clearReceived();
    for (unsigned physical : {f6Key, f5Key}) {
        XTestFakeKeyEvent(desktop_->display(), physical, x11::kTrue, CurrentTime);
        XTestFakeKeyEvent(desktop_->display(), physical, x11::kFalse, CurrentTime);
    }
    XSync(desktop_->display(), x11::kFalse);
    settle();
    EXPECT_FALSE(desktop_->receivedKey(f6Key, true)) << "the key typing F5 now was not swallowed";
    EXPECT_TRUE(desktop_->receivedKey(f5Key, true)) << "the key typing F6 now is still grabbed";
}

// The server announces a new map (with the same keys) whenever the typing moves to another keyboard:
// reading it must not let the shortcut keys go for a moment. Another client asks for the same grab over
// and over while the map is announced again and again; the server refuses it every time.
TEST_F(X11GlobalInputSourceTest, TheShortcutKeysStayGrabbedWhileTheKeyboardMapIsReadAgain) {
    X11GlobalInputSource source(scheduler_, userKeyboard());
    Recorder recorder;
    recorder.consumedKeys = {K::kF5};
    ASSERT_TRUE(source.start({{K::kF5}, std::nullopt}, recorder.handler(), nullptr).ok());
    auto opened = x11::Connection::open(server_->displayName());
    ASSERT_TRUE(opened) << opened.error();
    const auto probe = std::move(opened).value();
    Display* display = probe->display();
    const unsigned f5Key = key(XK_F5), f12Key = key(XK_F12);

    int taken = 0;
    for (int change = 0; change < 30 && taken == 0; ++change) {
        KeySym same = XK_F12;
        XChangeKeyboardMapping(desktop_->display(), static_cast<int>(f12Key), 1, &same, 1);
        XSync(desktop_->display(), x11::kFalse);
        for (int attempt = 0; attempt < 40; ++attempt) {
            XGrabKey(display, static_cast<int>(f5Key), AnyModifier, DefaultRootWindow(display), x11::kFalse,
                     GrabModeAsync, GrabModeAsync);
            if (probe->sync().empty()) {
                ++taken;
                XUngrabKey(display, static_cast<int>(f5Key), AnyModifier, DefaultRootWindow(display));
                probe->sync();
                break;
            }
        }
    }
    EXPECT_EQ(taken, 0) << "another client got the shortcut key's grab while the map was read again";
    EXPECT_TRUE(source.keysGrabbedElsewhere().empty());

    desktop_->clearReceived();
    desktop_->tap(XK_F5);
    settle();
    EXPECT_FALSE(desktop_->receivedKey(f5Key, true)) << "the shortcut key is no longer swallowed";
}

// Set up under "us", where Right Alt is a plain Alt key, then switched to "de", where it is AltGr: the
// layout gets it back for @, € or {, and the owner hears of it; back under "us" it is a shortcut again.
TEST_F(X11GlobalInputSourceTest, AShortcutKeyTheLayoutTypesWithIsLeftToTheLayoutWhileTheLayoutLasts) {
    if (std::system("command -v setxkbmap >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs setxkbmap (x11-xkb-utils; test.sh installs it)";
    auto setLayout = [&](const char* layout) {
        ASSERT_EQ(std::system(("setxkbmap -display " + server_->displayName() + " " + layout).c_str()), 0);
    };
    setLayout("us");
    ShortcutEngine engine(scheduler_, userKeyboard());
    std::vector<std::set<std::uint16_t>> told;
    engine.source.setLayoutTypingKeysHandler(
        [&](const std::set<std::uint16_t>& keys) { told.push_back(keys); });
    ASSERT_TRUE(engine.start(ShortcutBinding::forPreset(ShortcutPreset::RightOption)));
    const unsigned rightAlt = 108, q = 24; // the kernel's numbers plus 8, the same in every layout

    setLayout("de");
    ASSERT_TRUE(pump([&] { return !told.empty(); }));
    EXPECT_THAT(told, ElementsAre(std::set<std::uint16_t>{K::kRightOption}));
    desktop_->clearReceived();
    for (auto [keyCode, press] : {std::pair{rightAlt, true}, {q, true}, {q, false}, {rightAlt, false}})
        XTestFakeKeyEvent(desktop_->display(), keyCode, press ? x11::kTrue : x11::kFalse, CurrentTime);
    XSync(desktop_->display(), x11::kFalse);
    settle();
    EXPECT_TRUE(engine.shortcuts.empty()) << "AltGr started a dictation";
    KeySym typed = NoSymbol;
    for (const XEvent& event : desktop_->received())
        if (event.type == x11::kKeyPress && event.xkey.keycode == q) {
            XkbDescPtr map = XkbGetMap(desktop_->display(), XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
            unsigned consumed = 0;
            XkbTranslateKeyCode(map, static_cast<KeyCode>(q), event.xkey.state, &consumed, &typed);
            XkbFreeKeyboard(map, 0, x11::kTrue);
        }
    EXPECT_EQ(typed, XK_at) << "AltGr+Q did not type @";

    setLayout("us");
    ASSERT_TRUE(pump([&] { return told.size() == 2; }));
    EXPECT_TRUE(told.back().empty());
    desktop_->key(XK_Alt_R, true);
    ASSERT_TRUE(pump([&] { return !engine.shortcuts.empty(); }));
    EXPECT_THAT(engine.shortcuts, ElementsAre(ShortcutEvent::HoldActivated));
    desktop_->key(XK_Alt_R, false);
    ASSERT_TRUE(pump([&] { return engine.shortcuts.size() == 2; }));
}

TEST_F(X11GlobalInputSourceTest, AGrabAnotherClientHoldsIsTakenOverWhereFreeAndRetriedByTheHealthCheck) {
    // Another application holds Control+F5.
    TestDesktop other(server_->displayName());
    ASSERT_TRUE(other.ok());
    const Window root = DefaultRootWindow(other.display());
    XGrabKey(other.display(), static_cast<int>(key(XK_F5)), ControlMask, root, x11::kFalse, GrabModeAsync,
             GrabModeAsync);
    XSync(other.display(), x11::kFalse);

    X11GlobalInputSource source(scheduler_, userKeyboard());
    Recorder recorder;
    recorder.consumedKeys = {K::kF5};
    ASSERT_TRUE(source.start({{K::kF5}, std::nullopt}, recorder.handler(), nullptr).ok());
    EXPECT_EQ(source.keysGrabbedElsewhere(), std::set<std::uint16_t>{K::kF5});

    // F5 alone is still ours.
    desktop_->tap(XK_F5);
    settle();
    EXPECT_FALSE(desktop_->receivedKey(key(XK_F5), true));

    // While the grab stays taken, the retries come less and less often, then every 128 s.
    std::vector<double> delays;
    for (int check = 0; check < 7; ++check) {
        delays.push_back(source.nextHealthCheck().value_or(-1));
        EXPECT_TRUE(source.checkHealth());
        settle();
    }
    EXPECT_EQ(delays, (std::vector<double>{4, 8, 16, 32, 64, 128, 128}));
    EXPECT_EQ(source.keysGrabbedElsewhere(), std::set<std::uint16_t>{K::kF5});

    XUngrabKey(other.display(), static_cast<int>(key(XK_F5)), ControlMask, root);
    XSync(other.display(), x11::kFalse);
    EXPECT_TRUE(source.checkHealth());
    ASSERT_TRUE(pump([&] { return source.keysGrabbedElsewhere().empty(); }));
    EXPECT_EQ(source.nextHealthCheck(), std::nullopt) << "checks go on with every grab ours";
}

// Each retry of a grab another client holds keeps the combinations that are ours: a third client trying
// to take plain F5 right after each retry is refused every time.
TEST_F(X11GlobalInputSourceTest, RetryingAGrabHeldElsewhereNeverLetsGoOfTheCombinationsThatAreOurs) {
    TestDesktop other(server_->displayName());
    ASSERT_TRUE(other.ok());
    XGrabKey(other.display(), static_cast<int>(key(XK_F5)), ControlMask, DefaultRootWindow(other.display()),
             x11::kFalse, GrabModeAsync, GrabModeAsync);
    XSync(other.display(), x11::kFalse);
    X11GlobalInputSource source(scheduler_, userKeyboard());
    Recorder recorder;
    recorder.consumedKeys = {K::kF5};
    ASSERT_TRUE(source.start({{K::kF5}, std::nullopt}, recorder.handler(), nullptr).ok());
    auto opened = x11::Connection::open(server_->displayName());
    ASSERT_TRUE(opened) << opened.error();
    const auto probe = std::move(opened).value();
    Display* display = probe->display();
    const unsigned f5Key = key(XK_F5);

    int taken = 0;
    for (int check = 0; check < 30 && taken == 0; ++check) {
        EXPECT_TRUE(source.checkHealth());
        for (int attempt = 0; attempt < 40; ++attempt) {
            XGrabKey(display, static_cast<int>(f5Key), 0, DefaultRootWindow(display), x11::kFalse,
                     GrabModeAsync, GrabModeAsync);
            if (probe->sync().empty()) {
                ++taken;
                XUngrabKey(display, static_cast<int>(f5Key), 0, DefaultRootWindow(display));
                probe->sync();
                break;
            }
        }
        settle();
    }
    EXPECT_EQ(taken, 0) << "another client got plain F5 while the grabs were retried";
    EXPECT_EQ(source.keysGrabbedElsewhere(), std::set<std::uint16_t>{K::kF5});
    desktop_->clearReceived();
    desktop_->tap(XK_F5);
    settle();
    EXPECT_FALSE(desktop_->receivedKey(f5Key, true)) << "plain F5 is no longer swallowed";
}

TEST_F(X11GlobalInputSourceTest, ASourceWithEveryGrabItsOwnAsksForNoHealthCheck) {
    X11GlobalInputSource source(scheduler_, userKeyboard());
    EXPECT_EQ(source.nextHealthCheck(), std::nullopt);
    Recorder recorder;
    ASSERT_TRUE(source.start({{K::kF5}, 3}, recorder.handler(), nullptr).ok());
    EXPECT_EQ(source.nextHealthCheck(), std::nullopt);
}

// The health check retries the grabs while another client holds one: a key the keyboard map lacks (Fn
// on this keyboard) and the held grab are logged when they start and end, not at every retry nor at every
// restart of the source (each change of the shortcuts restarts it); a held key is a warning.
TEST_F(X11GlobalInputSourceTest, ConditionsFoundWhileRetryingGrabsAreLoggedOncePerChange) {
    TestDesktop other(server_->displayName());
    ASSERT_TRUE(other.ok());
    const Window root = DefaultRootWindow(other.display());
    XGrabKey(other.display(), static_cast<int>(key(XK_F5)), ControlMask, root, x11::kFalse, GrabModeAsync,
             GrabModeAsync);
    XSync(other.display(), x11::kFalse);

    testing::LogCapture log;
    X11GlobalInputSource source(scheduler_, userKeyboard());
    Recorder recorder;
    ASSERT_TRUE(source.start({{K::kF5, K::kFunction}, std::nullopt}, recorder.handler(), nullptr).ok());
    for (int check = 0; check < 3; ++check) {
        EXPECT_TRUE(source.checkHealth());
        settle();
        ASSERT_TRUE(source.start({{K::kF5, K::kFunction}, std::nullopt}, recorder.handler(), nullptr).ok());
    }
    XUngrabKey(other.display(), static_cast<int>(key(XK_F5)), ControlMask, root);
    XSync(other.display(), x11::kFalse);
    EXPECT_TRUE(source.checkHealth());
    ASSERT_TRUE(pump([&] { return source.keysGrabbedElsewhere().empty(); }));
    source.stop();

    auto count = [&](const std::string& fragment) {
        int n = 0;
        for (const auto& line : log.messages("Shortcuts")) n += line.find(fragment) != std::string::npos;
        return n;
    };
    EXPECT_EQ(count("no key for shortcut key code 63"), 1);
    EXPECT_EQ(count("Another application holds key 96"), 1);
    EXPECT_EQ(count("Key 96 is no longer held"), 1);
    for (const auto& record : log.records()) {
        if (record.message.find("holds key 96") != std::string::npos) {
            EXPECT_EQ(record.level, LogLevel::Warning);
        }
    }
}

TEST_F(X11GlobalInputSourceTest, AnUnansweredKeyIsLetThroughAfterTheAnswerLimit) {
    // Nobody runs the scheduler: the main thread never answers.
    X11GlobalInputSource source(scheduler_, {server_->displayName(), true, 0.05});
    Recorder recorder;
    recorder.consumedKeys = {K::kF5};
    ASSERT_TRUE(source.start({{K::kF5}, std::nullopt}, recorder.handler(), nullptr).ok());

    desktop_->tap(XK_F5);
    ManualScheduler idle; // pumped instead of the source's scheduler
    EXPECT_TRUE(pumpUntil(idle, *desktop_, [&] { return desktop_->receivedKey(key(XK_F5), false); }));
}

TEST_F(X11GlobalInputSourceTest, StartFailsWithAReasonWhenTheDisplayCannotBeOpened) {
    X11GlobalInputSource source(scheduler_, {":4711", true, 1.0});
    auto started = source.start(
        {}, [](const GlobalInputEvent&) { return GlobalInputDecision::PassThrough; }, nullptr);
    ASSERT_FALSE(started.ok());
    EXPECT_THAT(started.error(), ::testing::HasSubstr("cannot open the X display \":4711\""));
    EXPECT_FALSE(source.isRunning());
    EXPECT_EQ(source.heldKeyCodes(), std::nullopt);
}

// A hold shortcut whose release is lost while the connections are cut: the backend restarts the source
// and resynchronises, which ends the hold; the grab is back afterwards.
TEST_F(X11GlobalInputSourceTest, ALostConnectionIsRestoredAndReleasesTheShortcutWhoseReleaseWasMissed) {
    ShortcutEngine engine(scheduler_, userKeyboard());
    ASSERT_TRUE(engine.start(ShortcutBinding::forPreset(ShortcutPreset::F5)));
    desktop_->key(XK_F5, true);
    ASSERT_TRUE(pump([&] { return !engine.shortcuts.empty(); }));

    // The server drops both of the source's clients, as for a forced ungrab; F5 goes up meanwhile.
    for (unsigned long resource : engine.source.connectionResourcesForTesting())
        XKillClient(desktop_->display(), resource);
    XSync(desktop_->display(), x11::kFalse);
    desktop_->key(XK_F5, false);
    ASSERT_TRUE(pump([&] { return engine.shortcuts.size() == 2; }));
    EXPECT_THAT(engine.shortcuts, ElementsAre(ShortcutEvent::HoldActivated, ShortcutEvent::HoldDeactivated));
    EXPECT_TRUE(engine.source.isRunning());

    desktop_->clearReceived();
    desktop_->key(XK_F5, true);
    ASSERT_TRUE(pump([&] { return engine.shortcuts.size() == 3; }));
    desktop_->key(XK_F5, false);
    ASSERT_TRUE(pump([&] { return engine.shortcuts.size() == 4; }));
    settle();
    EXPECT_FALSE(desktop_->receivedKey(key(XK_F5), true)) << "the grab was not restored";
}

} // namespace
} // namespace talvora
