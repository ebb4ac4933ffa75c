#include "platform/linux/X11GlobalEventMonitor.h"

#include "ShortcutCore/ShortcutKeyCode.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include "X11TestSupport.h"

#include "platform/linux/X11Headers.h"

#include <unistd.h>

namespace talvora {
namespace {

using InputKind = UserInputEvent::Kind;
using testing::PrivateXServer;
using testing::TestDesktop;
namespace key = ShortcutKeyCode;
constexpr std::uint16_t kRightArrow = 124;
constexpr std::uint16_t kLetterA = 0;

class X11GlobalEventMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        server_ = PrivateXServer::start(whyNot);
        if (!server_) GTEST_SKIP() << whyNot;
        desktop_ = std::make_unique<TestDesktop>(server_->displayName());
        ASSERT_TRUE(desktop_->ok());
        desktop_->openFocusedWindow();
    }

    // The test's XTEST keys and buttons stand for the user's.
    X11GlobalEventMonitor::Options user() const { return {server_->displayName(), true}; }
    bool pump(auto done) { return testing::pumpUntil(main_, *desktop_, done); }

    // Makes a new window of process `pid` the window manager's active one.
    void activate(int pid) { activeWindowOf(pid); }
    Window activeWindowOf(int pid) {
        Display* d = desktop_->display();
        const Window root = DefaultRootWindow(d);
        const Window window = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
        const long pidValue = pid;
        XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", x11::kFalse), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pidValue), 1);
        const long windowValue = static_cast<long>(window);
        XChangeProperty(d, root, XInternAtom(d, "_NET_ACTIVE_WINDOW", x11::kFalse), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&windowValue), 1);
        XSync(d, x11::kFalse);
        return window;
    }
    // Sets a text property of a window, as its application does.
    void setText(Window window, const char* property, const std::string& text) {
        Display* d = desktop_->display();
        XChangeProperty(d, window, XInternAtom(d, property, x11::kFalse),
                        XInternAtom(d, "UTF8_STRING", x11::kFalse), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        XSync(d, x11::kFalse);
    }

    // Waits until the monitor has handled everything the desktop sent so far: the server sends our
    // connection its events in order, so an activation made now arrives after them.
    bool handledSoFar(X11GlobalEventMonitor& monitor) {
        bool seen = false;
        const int marker = 900000 + ++markers_;
        auto watch = monitor.watchApplicationActivation([&](int pid) { seen = seen || pid == marker; });
        activate(marker);
        return pump([&] { return seen; });
    }

    std::unique_ptr<PrivateXServer> server_;
    std::unique_ptr<TestDesktop> desktop_;
    ManualScheduler main_;
    int markers_ = 0;
};

TEST_F(X11GlobalEventMonitorTest, ButtonsAndKeysOfOtherApplicationsArriveInOrderWithTheHeldModifiers) {
    X11GlobalEventMonitor monitor(main_, user());
    std::vector<UserInputEvent> events;
    auto watch = monitor.watchInput([&](const UserInputEvent& e) {
        events.push_back(e);
        return true; // asking to swallow another application's event changes nothing
    });
    ASSERT_TRUE(monitor.isWatching());

    // Shift + Right arrow to extend a selection, released arrow first.
    desktop_->key(XK_Shift_L, true);
    desktop_->tap(XK_Right);
    desktop_->key(XK_Shift_L, false);
    // Control + A, Control released first.
    desktop_->key(XK_Control_L, true);
    desktop_->key(XK_a, true);
    desktop_->key(XK_Control_L, false);
    desktop_->key(XK_a, false);
    // A click, and a right click (its release is nobody's concern).
    desktop_->button(1, true);
    desktop_->button(1, false);
    desktop_->button(3, true);
    desktop_->button(3, false);
    desktop_->button(2, true);
    desktop_->button(2, false);
    desktop_->tap(XK_Escape);
    ASSERT_TRUE(handledSoFar(monitor));
    const std::vector<UserInputEvent> expected{
        {InputKind::KeyDown, kRightArrow, {key::kShift}, false},
        {InputKind::KeyUp, kRightArrow, {key::kShift}, false},
        {InputKind::KeyDown, kLetterA, {key::kControl}, false},
        {InputKind::KeyUp, kLetterA, {}, false},
        {InputKind::LeftMouseDown, 0, {}, false},
        {InputKind::LeftMouseUp, 0, {}, false},
        {InputKind::RightMouseDown, 0, {}, false},
        {InputKind::KeyDown, key::kEscape, {}, false},
        {InputKind::KeyUp, key::kEscape, {}, false},
    };
    EXPECT_EQ(events, expected);
    EXPECT_TRUE(desktop_->receivedButton(1, true)) << "nothing is swallowed";
    EXPECT_TRUE(desktop_->receivedKey(desktop_->keyCode(XK_Escape), true));
}

TEST_F(X11GlobalEventMonitorTest, OurOwnInjectedKeysAreNotReportedByDefault) {
    X11GlobalEventMonitor monitor(main_, X11GlobalEventMonitor::Options{server_->displayName(), false});
    std::vector<UserInputEvent> events;
    auto watch = monitor.watchInput([&](const UserInputEvent& e) {
        events.push_back(e);
        return false;
    });
    desktop_->key(XK_Control_L, true);
    desktop_->tap(XK_v);
    desktop_->key(XK_Control_L, false);
    ASSERT_TRUE(handledSoFar(monitor));
    EXPECT_TRUE(desktop_->receivedKey(desktop_->keyCode(XK_v), false));
    EXPECT_TRUE(events.empty());
}

TEST_F(X11GlobalEventMonitorTest, AnotherApplicationComingForwardIsReportedOnceAndOursNever) {
    X11GlobalEventMonitor monitor(main_, user());
    std::vector<int> activated;
    auto watch = monitor.watchApplicationActivation([&](int pid) { activated.push_back(pid); });
    activate(4321);
    ASSERT_TRUE(pump([&] { return !activated.empty(); }));
    activate(4321); // another window of the same application
    activate(getpid());
    activate(0); // a window without a process
    activate(5555);
    ASSERT_TRUE(pump([&] { return activated.size() >= 2; }));
    EXPECT_EQ(activated, (std::vector<int>{4321, 5555}));
}

// A browser's page or tab shows in its window's title: a change there, or another window of the same
// application coming forward, is reported; the windows behind, our own windows and other properties are
// not.
TEST_F(X11GlobalEventMonitorTest, TheWindowInFrontChangingItsTitleOrWindowIsReported) {
    X11GlobalEventMonitor monitor(main_, user());
    int changes = 0;
    std::vector<int> activated;
    auto changed = monitor.watchFrontWindowChanges([&] { ++changes; });
    auto watch = monitor.watchApplicationActivation([&](int pid) { activated.push_back(pid); });
    const Window page = activeWindowOf(4321);
    ASSERT_TRUE(pump([&] { return !activated.empty(); }));
    EXPECT_EQ(changes, 0) << "a switch is reported as one, not as a changed window";

    setText(page, "_NET_WM_USER_TIME", "1");     // not a title
    setText(page, "_NET_WM_NAME", "Meet - abc"); // the title, as toolkits set it
    setText(page, "WM_NAME", "Meet - abc");      // and as older ones do
    ASSERT_TRUE(pump([&] { return changes >= 2; }));
    const Window other = activeWindowOf(4321); // another window of the same application
    ASSERT_TRUE(pump([&] { return changes >= 3; }));
    setText(page, "_NET_WM_NAME", "behind");
    setText(other, "_NET_WM_NAME", "Inbox");
    ASSERT_TRUE(pump([&] { return changes >= 4; }));

    const Window ours = activeWindowOf(getpid());
    setText(ours, "_NET_WM_NAME", "Settings");
    activate(5555);
    ASSERT_TRUE(pump([&] { return activated.size() >= 2; }));
    main_.runPending();
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(activated, (std::vector<int>{4321, 5555}));
}

TEST_F(X11GlobalEventMonitorTest, TheDesktopIsWatchedOnlyWhileSomebodyListens) {
    X11GlobalEventMonitor monitor(main_, user());
    EXPECT_FALSE(monitor.isWatching());
    std::vector<UserInputEvent> events;
    {
        auto input = monitor.watchInput([&](const UserInputEvent& e) {
            events.push_back(e);
            return false;
        });
        auto activation = monitor.watchApplicationActivation([](int) {});
        EXPECT_TRUE(monitor.isWatching());
        input.disconnect();
        EXPECT_TRUE(monitor.isWatching());
    }
    EXPECT_FALSE(monitor.isWatching());
    desktop_->button(1, true);
    desktop_->button(1, false);
    ASSERT_TRUE(pump([&] { return desktop_->receivedButton(1, false); }));
    main_.runPending();
    EXPECT_TRUE(events.empty());
}

// Switches are reported only where a window manager keeps the active window: one that says so in
// _NET_SUPPORTED counts before any window has had the focus; without one, whoever follows the front must
// look for itself.
TEST_F(X11GlobalEventMonitorTest, SwitchesAreReportedOnlyWhereTheWindowManagerKeepsTheActiveWindow) {
    X11GlobalEventMonitor monitor(main_, user());
    EXPECT_FALSE(monitor.reportsApplicationActivation()) << "nothing is watched yet";
    {
        auto watch = monitor.watchApplicationActivation([](int) {});
        EXPECT_FALSE(monitor.reportsApplicationActivation()) << "no window manager runs";
    }
    Display* d = desktop_->display();
    const Atom supported[] = {XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", x11::kFalse),
                              XInternAtom(d, "_NET_ACTIVE_WINDOW", x11::kFalse)};
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTED", x11::kFalse), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(supported), 2);
    XSync(d, x11::kFalse);
    auto watch = monitor.watchApplicationActivation([](int) {});
    EXPECT_TRUE(monitor.reportsApplicationActivation());
}

TEST_F(X11GlobalEventMonitorTest, KeysOfOurOwnWindowsComeFromTheWindowAndCanBeSwallowed) {
    X11GlobalEventMonitor monitor(main_, user());
    std::vector<UserInputEvent> events;
    auto watch = monitor.watchInput([&](const UserInputEvent& e) {
        events.push_back(e);
        return e.keyCode == key::kEscape;
    });
    QWindow window;
    const auto send = [&](QEvent::Type type, int qtKey, KeySym keysym, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(type, qtKey, modifiers, desktop_->keyCode(keysym), static_cast<quint32>(keysym), 0);
        QCoreApplication::sendEvent(&window, &event);
        return event.isAccepted() && events.size() > 0 && events.back().keyCode == key::kEscape;
    };
    EXPECT_TRUE(send(QEvent::KeyPress, Qt::Key_Escape, XK_Escape, Qt::NoModifier));
    send(QEvent::KeyRelease, Qt::Key_Right, XK_Right, Qt::ShiftModifier);
    send(QEvent::KeyPress, Qt::Key_Shift, XK_Shift_L, Qt::ShiftModifier); // a modifier alone: not a key event
    const std::vector<UserInputEvent> expected{
        {InputKind::KeyDown, key::kEscape, {}, true},
        {InputKind::KeyUp, kRightArrow, {key::kShift}, true},
    };
    EXPECT_EQ(events, expected);
}

TEST_F(X11GlobalEventMonitorTest, ADisplayThatCannotBeOpenedLeavesNothingWatched) {
    X11GlobalEventMonitor monitor(main_, X11GlobalEventMonitor::Options{":987654", true});
    auto watch = monitor.watchInput([](const UserInputEvent&) { return false; });
    EXPECT_FALSE(monitor.isWatching());
}

} // namespace
} // namespace talvora
