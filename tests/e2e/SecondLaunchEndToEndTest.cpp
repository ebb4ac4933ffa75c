// Starting the application again while it runs, as a user does from the application grid, a terminal or a
// desktop shortcut: the running copy shows its open window again or, with none open, its dashboard (carrying
// the launch's startup id, for the window manager to bring it to the front); or it starts and stops a
// dictation. No second copy ever runs.

#include "e2e/DictationHarness.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"
#include "platform/InstanceChannel.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include "platform/linux/X11Headers.h"

#include <dirent.h>

namespace talvora::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The processes running the application's program.
int runningCopies() {
    int copies = 0;
    const std::filesystem::path program = std::filesystem::canonical(TALVORA_APP_PATH);
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code unreadable;
        auto exe = std::filesystem::read_symlink(it->path() / "exe", unreadable);
        if (!unreadable && exe == program) ++copies;
    }
    return copies;
}

// Whether a "remove" message for the startup id reached the root window within the limit (the display's
// connection selected the root's property changes).
bool waitForStartupRemoval(Display* x, const std::string& startupId, std::chrono::milliseconds limit) {
    const Atom begin = XInternAtom(x, "_NET_STARTUP_INFO_BEGIN", x11::kFalse);
    const Atom more = XInternAtom(x, "_NET_STARTUP_INFO", x11::kFalse);
    const std::string expected = "remove: ID=\"" + startupId + "\"";
    std::string message;
    return waitUntil(limit, [&] {
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type != ClientMessage || event.xclient.format != 8) continue;
            if (event.xclient.message_type == begin)
                message.clear();
            else if (event.xclient.message_type != more)
                continue;
            const std::string_view piece(event.xclient.data.b, 20);
            const auto end = piece.find('\0');
            message += piece.substr(0, end);
            if (end != std::string_view::npos && message == expected) return true;
        }
        return false;
    });
}

// Whether a window of the process (by _NET_WM_PID), anywhere under the root, has _NET_STARTUP_ID `id`.
bool windowOfProcessCarries(Display* x, int pid, const std::string& id) {
    const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", x11::kFalse);
    const Atom startupAtom = XInternAtom(x, "_NET_STARTUP_ID", x11::kFalse);
    const auto property = [x](::Window window, Atom atom) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string value;
        if (XGetWindowProperty(x, window, atom, 0, 1024, x11::kFalse, AnyPropertyType, &type, &format, &items,
                               &after, &data) == x11::kSuccess &&
            data) {
            value.assign(reinterpret_cast<char*>(data), format == 32 ? items * sizeof(long) : items);
            XFree(data);
        }
        return value;
    };
    std::vector<::Window> pending{DefaultRootWindow(x)};
    while (!pending.empty()) {
        const ::Window window = pending.back();
        pending.pop_back();
        const std::string owner = property(window, pidAtom);
        if (owner.size() >= sizeof(long) && *reinterpret_cast<const long*>(owner.data()) == pid &&
            property(window, startupAtom) == id)
            return true;
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(x, window, &root, &parent, &children, &count) && children) {
            pending.insert(pending.end(), children, children + count);
            XFree(children);
        }
    }
    return false;
}

TEST(SecondLaunchEndToEnd, StartingTheApplicationAgainShowsItsWindowOrOpensItsDashboard) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    DictationHarness::Options options;
    options.target = TargetApplication::NoTarget;
    TALVORA_START_HARNESS(harness, options);
    auto& app = harness->app();
    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";

    // With its settings open, the running copy keeps them and shows them again.
    std::string failure;
    auto settings = openFromStatusMenu(*harness, ui, StatusMenuItem::Settings, settingsSidebar(), failure);
    ASSERT_TRUE(settings) << failure;
    std::string output;
    EXPECT_EQ(harness->launchAgain({}, &output), 0) << output;
    EXPECT_NE(output.find("already running"), std::string::npos) << output;
    EXPECT_TRUE(ui.waitForActiveWindow(settings->windowObject, seconds(5))) << ui.dump();
    EXPECT_TRUE(ui.waitFor(settingsSidebar(), seconds(5))) << "the settings window closed; on screen:\n"
                                                           << ui.dump();
    EXPECT_FALSE(app.exited()) << "the running copy quit\n" << app.tail();

    // With no window open (and no other way in, where the desktop has no tray), the dashboard opens.
    ASSERT_TRUE(ui.pressChord({XK_Alt_L, XK_F4})); // the window manager closes the active window
    ASSERT_TRUE(UiDriver::poll(seconds(10), [&] { return !ui.find(settingsSidebar()); })) << ui.dump();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(harness->launchAgain({}, &output), 0) << output;
    const auto handOver = std::chrono::steady_clock::now() - started;
    auto dashboard = ui.waitFor(dashboardSidebar(), seconds(10));
    EXPECT_TRUE(dashboard) << "the dashboard did not open; on screen:\n" << ui.dump();
    EXPECT_FALSE(app.exited()) << "the running copy quit\n" << app.tail();
    EXPECT_EQ(runningCopies(), 1);
    harness->saveScreenshot("second-launch-dashboard", milliseconds(300));
    std::printf("[ figure ] second launch to handed over: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(handOver).count()));

    // A launch the desktop started with a startup id (its launcher's): the dashboard activated for it
    // carries the id for the window manager, and the launch is announced over.
    std::unique_ptr<Display, int (*)(Display*)> launcher(XOpenDisplay(harness->displayName().c_str()),
                                                         XCloseDisplay);
    ASSERT_TRUE(launcher) << "the test display";
    Display* x = launcher.get();
    XSelectInput(x, DefaultRootWindow(x), PropertyChangeMask);
    XSync(x, x11::kFalse);
    const std::string startupId = "talvora-test-launcher-" + std::to_string(getpid()) + "_TIME0";
    EXPECT_EQ(harness->launchAgain({}, &output, seconds(20), {"DESKTOP_STARTUP_ID=" + startupId}), 0)
        << output;
    EXPECT_TRUE(waitForStartupRemoval(x, startupId, seconds(10))) << "the launch was not announced over";
    EXPECT_TRUE(UiDriver::poll(seconds(5), [&] { return windowOfProcessCarries(x, app.pid(), startupId); }))
        << "no window of the running copy carries the launch's startup id";
}

TEST(SecondLaunchEndToEnd, TheToggleCommandStartsAndStopsADictationInTheRunningCopy) {
    DictationHarness::Options options;
    options.target = TargetApplication::NoTarget;
    TALVORA_START_HARNESS(harness, options);
    auto& app = harness->app();

    std::string output;
    ASSERT_EQ(harness->launchAgain({std::string(kToggleDictationOption)}, &output), 0) << output;
    EXPECT_TRUE(waitUntil(seconds(10), [&] { return std::filesystem::exists(harness->recordingFlag()); }))
        << "no dictation started\n"
        << app.tail();
    // Something said: a dictation that heard nothing for a moment is a tap, which the history does not keep.
    ASSERT_TRUE(harness->speak());
    ASSERT_EQ(harness->launchAgain({std::string(kToggleDictationOption)}, &output), 0) << output;
    EXPECT_TRUE(waitUntil(seconds(20), [&] { return !std::filesystem::exists(harness->recordingFlag()); }))
        << "the dictation did not stop\n"
        << app.tail();
    EXPECT_FALSE(app.exited()) << app.tail();
    EXPECT_EQ(runningCopies(), 1);

    // The same request from a script that sends it and leaves without waiting for the answer
    // (dbus-send without --print-reply): taken like any other of this user's, once the first dictation
    // is done.
    ASSERT_TRUE(waitUntil(seconds(30), [&] { return !harness->history().empty(); })) << app.tail();
    const std::string name = TALVORA_BUNDLE_ID;
    std::string path = "/" + name;
    std::replace(path.begin(), path.end(), '.', '/');
    const std::vector<std::string> send{"dbus-send",
                                        "--session",
                                        "--type=method_call",
                                        "--dest=" + name,
                                        path,
                                        "com.talvora.Talvora.Instance.Open",
                                        "string:toggle-dictation"};
    ASSERT_EQ(runProgram(send), 0);
    EXPECT_TRUE(waitUntil(seconds(10), [&] { return std::filesystem::exists(harness->recordingFlag()); }))
        << "the request of a sender that did not wait was not taken\n"
        << app.tail();
    ASSERT_TRUE(harness->speak());
    ASSERT_EQ(runProgram(send), 0);
    EXPECT_TRUE(waitUntil(seconds(20), [&] { return harness->history().size() == 2; })) << app.tail();
    EXPECT_TRUE(app.linesContaining("refused").empty()) << app.tail();
}

} // namespace
} // namespace talvora::testing
