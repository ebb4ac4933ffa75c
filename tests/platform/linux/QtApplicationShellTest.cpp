#include "platform/linux/QtApplicationShell.h"

#include "support/qt/QtTestSupport.h"

#include "platform/linux/X11Headers.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::processEventsUntil;

WindowRequest request(bool resizable) {
    WindowRequest s;
    s.content = WindowContent::Settings;
    s.title = "Talvora Dev";
    s.contentWidth = 860;
    s.contentHeight = 620;
    s.minimumWidth = 760;
    s.minimumHeight = 540;
    s.closable = true;
    s.resizable = resizable;
    return s;
}

class QtApplicationShellTest : public ::testing::Test {
protected:
    QtApplicationShellTest()
        : shell_([this](QQuickView& view, const WindowRequest& s) {
              provided_.push_back({&view, s.content});
          }) {}

    static QtWindow& qt(const std::shared_ptr<Window>& window) { return static_cast<QtWindow&>(*window); }

    // The key sequences of a window's shortcuts, as portable text ("Ctrl+Q").
    static std::multiset<std::string> shortcutKeys(const std::shared_ptr<Window>& window) {
        std::multiset<std::string> keys;
        for (QShortcut* s : qt(window).view()->findChildren<QShortcut*>())
            keys.insert(s->key().toString(QKeySequence::PortableText).toStdString());
        return keys;
    }
    static QShortcut* shortcutFor(const std::shared_ptr<Window>& window, const QKeySequence& key) {
        for (QShortcut* s : qt(window).view()->findChildren<QShortcut*>())
            if (s->key() == key) return s;
        return nullptr;
    }

    struct Provided {
        QQuickView* view;
        WindowContent content;
    };
    std::vector<Provided> provided_;
    QtApplicationShell shell_;
};

TEST_F(QtApplicationShellTest, MakeWindowFollowsTheSpec) {
    auto window = shell_.makeWindow(request(true));
    QQuickView* view = qt(window).view();
    ASSERT_EQ(provided_.size(), 1u);
    EXPECT_EQ(provided_[0].view, view);
    EXPECT_EQ(provided_[0].content, WindowContent::Settings);
    EXPECT_EQ(view->title(), "Talvora Dev");
    EXPECT_EQ(view->size(), QSize(860, 620));
    EXPECT_EQ(view->minimumSize(), QSize(760, 540));
    EXPECT_GT(view->maximumWidth(), 860);
    EXPECT_GT(view->maximumHeight(), 620);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(shell_.hasVisibleWindows());
}

// A window larger than the screen opens as large as the screen lets it; on a screen smaller than even its
// minimum (a laptop at 200 %) it fits the screen all the same, and cannot be made larger than it.
TEST_F(QtApplicationShellTest, AResizableWindowOpensWithinTheScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QSize available = screen->availableGeometry().size();
    WindowRequest large = request(true);
    large.contentWidth = available.width() + 300;
    large.contentHeight = available.height() + 200;
    large.minimumWidth = 360;
    large.minimumHeight = 400;
    EXPECT_EQ(qt(shell_.makeWindow(large)).view()->size(), available);

    large.minimumWidth = available.width() + 100;
    large.minimumHeight = available.height() + 50;
    auto tooLarge = shell_.makeWindow(large);
    EXPECT_EQ(qt(tooLarge).view()->size(), available);
    EXPECT_EQ(qt(tooLarge).view()->minimumSize(), available);
}

TEST_F(QtApplicationShellTest, AWindowThatIsNotResizableHasAFixedSize) {
    // Smaller minimum than content, as a caller might leave it: the window still cannot shrink.
    WindowRequest s = request(false);
    auto window = shell_.makeWindow(s);
    QQuickView* view = qt(window).view();
    EXPECT_EQ(view->size(), QSize(860, 620));
    EXPECT_EQ(view->minimumSize(), QSize(860, 620));
    EXPECT_EQ(view->maximumSize(), QSize(860, 620));
    EXPECT_FALSE(view->flags() & Qt::WindowMaximizeButtonHint);

    // The setup window's request: content and minimum alike.
    s.contentWidth = s.minimumWidth = 520;
    s.contentHeight = s.minimumHeight = 680;
    auto setup = shell_.makeWindow(s);
    EXPECT_EQ(qt(setup).view()->minimumSize(), QSize(520, 680));
    EXPECT_EQ(qt(setup).view()->maximumSize(), QSize(520, 680));
}

TEST_F(QtApplicationShellTest, ShowingAndClosingTracksVisibility) {
    auto first = shell_.makeWindow(request(true));
    auto second = shell_.makeWindow(request(true));
    first->center();
    first->makeKeyAndOrderFront();
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(shell_.hasVisibleWindows());
    second->makeKeyAndOrderFront();
    first->close();
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(shell_.hasVisibleWindows());
    // A window that is gone does not count.
    second.reset();
    EXPECT_FALSE(shell_.hasVisibleWindows());
    // Closing only hides: the window can come back.
    first->makeKeyAndOrderFront();
    EXPECT_TRUE(shell_.hasVisibleWindows());
    first->close();
}

TEST_F(QtApplicationShellTest, CloseRunsTheWillCloseHandlerOnce) {
    auto window = shell_.makeWindow(request(true));
    window->makeKeyAndOrderFront();
    int closing = 0;
    bool visibleWhenClosing = false;
    window->setWillClose([&] {
        ++closing;
        visibleWhenClosing = window->isVisible();
    });
    window->close();
    EXPECT_EQ(closing, 1);
    EXPECT_TRUE(visibleWhenClosing) << "the handler runs before the window goes";
    EXPECT_FALSE(window->isVisible());
    window->close();
    EXPECT_EQ(closing, 1);
}

TEST_F(QtApplicationShellTest, AClosedEventFromTheWindowSystemRunsTheHandlerOnce) {
    auto window = shell_.makeWindow(request(true));
    window->makeKeyAndOrderFront();
    int closing = 0;
    window->setWillClose([&] { ++closing; });
    QCloseEvent event;
    QCoreApplication::sendEvent(qt(window).view(), &event);
    EXPECT_EQ(closing, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(shell_.hasVisibleWindows());
    window->close();
    EXPECT_EQ(closing, 1);
}

TEST_F(QtApplicationShellTest, ActivatingAWindowReportsItBecameKey) {
    if (!testing::onX11Display())
        GTEST_SKIP() << "window activation needs an X display (test.sh starts Xvfb)";
    int becameKey = 0;
    Connection c = shell_.windowBecameKey.connect([&] { ++becameKey; });
    auto window = shell_.makeWindow(request(true));
    window->center();
    window->makeKeyAndOrderFront();
    EXPECT_TRUE(processEventsUntil([&] { return becameKey > 0; })) << "the window never became active";
    window->close();
}

// A later launch's activation token goes with the window activated for it, on the X server where our
// windows live, once: the next activation carries none.
TEST_F(QtApplicationShellTest, TheLaunchsActivationTokenGoesWithTheWindowActivatedForIt) {
    if (!testing::onX11Display()) GTEST_SKIP() << "needs an X display (test.sh starts Xvfb)";
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11 && x11->display());
    Display* display = x11->display();
    const auto startupIdOf = [display](unsigned long window) -> std::optional<std::string> {
        const Atom property = XInternAtom(display, "_NET_STARTUP_ID", x11::kFalse);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 1024, x11::kFalse, AnyPropertyType, &type,
                               &format, &items, &after, &data) != x11::kSuccess ||
            !data)
            return std::nullopt;
        std::string value(reinterpret_cast<char*>(data), items);
        XFree(data);
        return value;
    };
    auto first = shell_.makeWindow(request(true));
    first->makeKeyAndOrderFront();
    shell_.useActivationToken("launch-1_TIME42");
    shell_.activateIgnoringOtherApps();
    EXPECT_EQ(startupIdOf(qt(first).view()->winId()), "launch-1_TIME42");

    // Spent: the next activation, of another window, carries nothing.
    auto second = shell_.makeWindow(request(false));
    second->makeKeyAndOrderFront();
    shell_.activateIgnoringOtherApps();
    EXPECT_EQ(startupIdOf(qt(second).view()->winId()), std::nullopt);
    first->close();
    second->close();
}

// The launch-feedback messages ("remove: ID=...") sent to the root window, as a launcher's monitor reads
// them over a connection of its own.
class LaunchEnds {
public:
    explicit LaunchEnds(const char* displayName) : display_(XOpenDisplay(displayName)) {
        if (!display_) return;
        XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
        XSync(display_, x11::kFalse);
    }
    ~LaunchEnds() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    // The messages that arrived so far, once the messages sent before this call had time to arrive.
    std::vector<std::string> received() {
        QCoreApplication::processEvents();
        XSync(display_, x11::kFalse);
        const Atom begin = XInternAtom(display_, "_NET_STARTUP_INFO_BEGIN", x11::kFalse);
        const Atom more = XInternAtom(display_, "_NET_STARTUP_INFO", x11::kFalse);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != ClientMessage || event.xclient.format != 8) continue;
            if (event.xclient.message_type == begin)
                partial_.clear();
            else if (event.xclient.message_type != more)
                continue;
            for (char c : std::string_view(event.xclient.data.b, 20)) {
                if (c == '\0') {
                    messages_.push_back(std::exchange(partial_, {}));
                    break;
                }
                partial_ += c;
            }
        }
        return messages_;
    }

private:
    Display* display_;
    std::string partial_;
    std::vector<std::string> messages_;
};

// A launch that shows no window (the application starts into its status icon, a launch toggles a
// dictation) still ends the desktop's launch feedback, once; a token a window took is not ended twice, and
// an activation with no window to show keeps the token for the next one.
TEST_F(QtApplicationShellTest, ATokenNoWindowTookEndsItsLaunchOnce) {
    if (!testing::onX11Display()) GTEST_SKIP() << "needs an X display (test.sh starts Xvfb)";
    LaunchEnds ends(std::getenv("DISPLAY"));
    ASSERT_TRUE(ends.ok());
    const auto ours = [&ends](const std::string& id) {
        std::vector<std::string> found;
        for (const auto& m : ends.received())
            if (m.find(id) != std::string::npos) found.push_back(m);
        return found;
    };
    const std::string unused = "tray-launch-" + std::to_string(getpid()) + "_TIME7";
    shell_.useActivationToken(unused);
    shell_.activateIgnoringOtherApps(); // no window shown: nothing takes it
    EXPECT_TRUE(ours(unused).empty()) << "ended before the launch is over";
    shell_.useActivationToken({});
    ASSERT_TRUE(processEventsUntil([&] { return !ours(unused).empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(ours(unused), std::vector<std::string>{"remove: ID=\"" + unused + "\""});
    shell_.useActivationToken({});
    EXPECT_EQ(ours(unused).size(), 1u) << "ended once";

    // Taken by a window: that window's activation ends the launch, and nothing more is sent.
    const std::string taken = "window-launch-" + std::to_string(getpid()) + "_TIME8";
    auto window = shell_.makeWindow(request(true));
    window->makeKeyAndOrderFront();
    shell_.useActivationToken(taken);
    shell_.activateIgnoringOtherApps();
    shell_.useActivationToken({});
    ASSERT_TRUE(processEventsUntil([&] { return !ours(taken).empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(ours(taken).size(), 1u);
    window->close();
}

// ---- Main menu ----

KeyEquivalent cmd(std::string key, bool shift = false, bool option = false) {
    return KeyEquivalent{std::move(key), true, shift, option};
}

MenuItem item(std::string title, StandardAction standard, std::optional<KeyEquivalent> key,
              std::function<void()> action = nullptr) {
    MenuItem i;
    i.title = std::move(title);
    i.standardAction = standard;
    i.keyEquivalent = std::move(key);
    i.action = std::move(action);
    return i;
}

// The application's main menu: an application submenu and an Edit submenu.
Menu mainMenu(std::function<void()> showSettings, bool withSettings = true) {
    auto app = std::make_shared<Menu>();
    app->items.push_back(item("About Talvora Dev", StandardAction::AboutPanel, std::nullopt));
    app->items.push_back(MenuItem::separator());
    if (withSettings)
        app->items.push_back(item("Settings…", StandardAction::None, cmd(","), std::move(showSettings)));
    app->items.push_back(item("Without key", StandardAction::None, std::nullopt, [] {}));
    app->items.push_back(item("Key without action", StandardAction::None, cmd("k")));
    app->items.push_back(item("Hide Talvora Dev", StandardAction::Hide, cmd("h")));
    app->items.push_back(item("Quit Talvora Dev", StandardAction::Terminate, cmd("q")));
    auto edit = std::make_shared<Menu>();
    edit->title = "Edit";
    edit->items.push_back(item("Undo", StandardAction::Undo, cmd("z")));
    edit->items.push_back(item("Redo", StandardAction::Redo, cmd("z", true)));
    edit->items.push_back(MenuItem::separator());
    edit->items.push_back(item("Cut", StandardAction::Cut, cmd("x")));
    edit->items.push_back(item("Copy", StandardAction::Copy, cmd("c")));
    edit->items.push_back(item("Paste", StandardAction::Paste, cmd("v")));
    edit->items.push_back(item("Select All", StandardAction::SelectAll, cmd("a")));
    Menu menu;
    MenuItem appItem;
    appItem.submenu = app;
    MenuItem editItem;
    editItem.title = "Edit";
    editItem.submenu = edit;
    menu.items = {appItem, editItem};
    return menu;
}

TEST_F(QtApplicationShellTest, SetMainMenuInstallsWindowShortcutsForItsOwnKeys) {
    int changed = 0;
    Connection c = shell_.mainMenuChanged.connect([&] { ++changed; });
    auto before = shell_.makeWindow(request(true));
    int settings = 0;
    shell_.setMainMenu(mainMenu([&] { ++settings; }));
    EXPECT_EQ(changed, 1);
    ASSERT_TRUE(shell_.mainMenu().has_value());
    EXPECT_EQ(shell_.mainMenu()->items.size(), 2u);
    auto after = shell_.makeWindow(request(false));

    // Items with an action, Hide and Quit; not the editing keys, which the focused text field handles.
    const std::multiset<std::string> expected{"Ctrl+,", "Ctrl+H", "Ctrl+Q"};
    EXPECT_EQ(shortcutKeys(before), expected);
    EXPECT_EQ(shortcutKeys(after), expected);

    QShortcut* settingsKey = shortcutFor(after, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    ASSERT_NE(settingsKey, nullptr);
    EXPECT_EQ(settingsKey->context(), Qt::WindowShortcut);
    Q_EMIT settingsKey->activated();
    EXPECT_EQ(settings, 1);
}

TEST_F(QtApplicationShellTest, ANewMainMenuReplacesTheShortcuts) {
    auto window = shell_.makeWindow(request(true));
    int changed = 0;
    Connection c = shell_.mainMenuChanged.connect([&] { ++changed; });
    int oldSettings = 0, newSettings = 0;
    shell_.setMainMenu(mainMenu([&] { ++oldSettings; }));
    shell_.setMainMenu(mainMenu([&] { ++newSettings; }));
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(shortcutKeys(window), (std::multiset<std::string>{"Ctrl+,", "Ctrl+H", "Ctrl+Q"}));
    Q_EMIT shortcutFor(window, QKeySequence(Qt::CTRL | Qt::Key_Comma))->activated();
    EXPECT_EQ(oldSettings, 0);
    EXPECT_EQ(newSettings, 1);

    shell_.setMainMenu(mainMenu(nullptr, false));
    EXPECT_EQ(shortcutKeys(window), (std::multiset<std::string>{"Ctrl+H", "Ctrl+Q"}));
    EXPECT_EQ(changed, 3);
}

TEST_F(QtApplicationShellTest, TheHideShortcutHidesTheWindows) {
    auto window = shell_.makeWindow(request(true));
    shell_.setMainMenu(mainMenu([] {}));
    window->makeKeyAndOrderFront();
    QShortcut* hide = shortcutFor(window, QKeySequence(Qt::CTRL | Qt::Key_H));
    ASSERT_NE(hide, nullptr);
    Q_EMIT hide->activated();
    EXPECT_EQ(qt(window).view()->windowStates() & Qt::WindowMinimized, Qt::WindowMinimized);
    window->close();
}

} // namespace
} // namespace talvora
