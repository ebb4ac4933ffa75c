// Starting the application again while it runs, as a user does from the application grid or a terminal
// to get its dashboard back: from the second program's start to the dashboard on screen (the running copy
// opened it), and to the second program's exit. Runs the application on the headless desktop of the test
// script (setup done, no window open); each run closes the dashboard again, so every run opens a new one.
// The first run opens the first dashboard of the running copy, as a user's first launch again does.
// Counters: shown_ms (median), shown_max_ms, first_shown_ms (the first run), exit_ms (median) and
// exit_max_ms; the phases the running copy logs (where it does): handed_ms, from the start to the running
// copy taking the request, and frame_ms, from the start to the dashboard's first frame drawn.
// --runs=N: N launches (10 for the figures); --app=PATH measures another build of the application; a brief
// run (--benchmark_min_time under one second, as test.sh's pass over every benchmark) makes two. Needs the
// headless desktop of the test script; skips without it.
#include "HarnessForBenchmark.h"
#include "e2e/DictationHarness.h"

#include <benchmark/benchmark.h>

#include "platform/linux/X11Headers.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace talvora::testing {
namespace {

RepeatedLaunchOptions launches{{}, 10};

// The windows on screen, read through the harness's connection.
class ScreenWindows {
public:
    explicit ScreenWindows(Display* x) : x_(x) {}

    // The viewable window whose title ends with `title` (the application's name, which Qt adds to its
    // windows' titles), below the window manager's frame if any; 0 when there is none.
    Window viewable(const std::string& title) const { return viewableUnder(DefaultRootWindow(x_), title, 0); }

    // Asks the window to close, as its title bar's close button does.
    void close(Window window) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom("WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x_, window, x11::kFalse, NoEventMask, &event);
        XFlush(x_);
    }

private:
    Atom atom(const char* name) const { return XInternAtom(x_, name, x11::kFalse); }

    Window viewableUnder(Window parentWindow, const std::string& title, int depth) const {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (depth > 2 || !XQueryTree(x_, parentWindow, &root, &parent, &children, &count)) return 0;
        Window found = 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(x_, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            // The status icon bears the application's name too: a window is bigger.
            const bool window = attributes.width > 64 && attributes.height > 64;
            found = window && name(children[i]).ends_with(title)
                        ? children[i]
                        : viewableUnder(children[i], title, depth + 1);
        }
        if (children) XFree(children);
        return found;
    }

    std::string name(Window window) const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(x_, window, atom("_NET_WM_NAME"), 0, 1024, x11::kFalse, atom("UTF8_STRING"),
                               &type, &format, &count, &after, &data) == x11::kSuccess &&
            data && format == 8)
            text.assign(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        if (text.empty()) {
            char* legacy = nullptr;
            if (XFetchName(x_, window, &legacy) && legacy) text = legacy;
            if (legacy) XFree(legacy);
        }
        return text;
    }

    Display* x_;
};

void secondLaunch(benchmark::State& state) {
    auto harness = launches.startApplication(state);
    if (!harness) return;
    auto& app = harness->app();
    const ScreenWindows windows(harness->display());
    // No other window of the application is open: the one that shows is the dashboard.
    const std::string dashboardTitle = TALVORA_DISPLAY_NAME;
    const std::string path = launches.path();
    std::vector<double> shown, exits, handed, frames;
    for (auto _ : state) {
        const size_t from = app.lineCount();
        const auto started = std::chrono::steady_clock::now();
        const auto output = DictationHarness::outputFolder() / "second-launch-bench.log";
        const pid_t pid = spawnProcess({path}, harness->environment(), {.output = output});
        if (pid <= 0) {
            state.SkipWithError("the program could not be started");
            return;
        }
        std::optional<SteadyTime> exited, appeared;
        int status = 0;
        Window dashboard = 0;
        waitUntil(
            std::chrono::seconds(20),
            [&] {
                if (!exited && waitpid(pid, &status, WNOHANG) == pid)
                    exited = std::chrono::steady_clock::now();
                if (!appeared && (dashboard = windows.viewable(dashboardTitle)))
                    appeared = std::chrono::steady_clock::now();
                return exited && appeared;
            },
            std::chrono::milliseconds(2));
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            state.SkipWithError(("the second launch did not end within 20 s\n" + readFile(output) +
                                 "\nthe running copy:\n" + app.tail())
                                    .c_str());
            return;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the second launch failed");
            return;
        }
        if (!appeared) {
            state.SkipWithError(("the dashboard did not show\n" + app.tail()).c_str());
            return;
        }
        shown.push_back(elapsedMilliseconds(*appeared - started));
        exits.push_back(elapsedMilliseconds(*exited - started));
        state.SetIterationTime(shown.back() / 1000.0);
        // What the running copy says of it, where it says it.
        if (auto line =
                app.waitForLine("launch request \"reopen\" taken", std::chrono::milliseconds(0), from))
            handed.push_back(elapsedMilliseconds(line->arrived - started));
        if (auto line = app.waitForLine("first frame", std::chrono::seconds(2), from))
            frames.push_back(elapsedMilliseconds(line->arrived - started));

        // Closed again, so the next launch opens a new one.
        windows.close(dashboard);
        if (!waitUntil(
                std::chrono::seconds(10), [&] { return windows.viewable(dashboardTitle) == 0; },
                std::chrono::milliseconds(10))) {
            state.SkipWithError("the dashboard did not close");
            return;
        }
        // The running copy forgets the closed window a moment later.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    state.counters["first_shown_ms"] = shown.front();
    std::sort(shown.begin(), shown.end());
    std::sort(exits.begin(), exits.end());
    state.counters["shown_ms"] = median(shown);
    state.counters["shown_max_ms"] = shown.back();
    state.counters["exit_ms"] = median(exits);
    state.counters["exit_max_ms"] = exits.back();
    if (!handed.empty()) state.counters["handed_ms"] = median(handed);
    if (!frames.empty()) state.counters["frame_ms"] = median(frames);
}

} // namespace
} // namespace talvora::testing

int main(int argc, char** argv) {
    return talvora::testing::launches.run("secondLaunchToDashboard", talvora::testing::secondLaunch, argc,
                                          argv);
}
