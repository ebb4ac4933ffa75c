#pragma once

// Helpers for the tests of the X11 input layer (header only).

#include "foundation/ManualScheduler.h"

#include <gtest/gtest.h>

#include "platform/linux/X11Headers.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace talvora::testing {

// An Xvfb of the test's own. The tests grab keys, inject keys and move the focus, which would disturb
// (and be disturbed by) the other tests that share the test script's display in parallel, so each test
// gets a server of its own. Tests need the test script's display all the same (DISPLAY set), which
// tells that the headless desktop is there.
class PrivateXServer {
public:
    // Empty with `whyNot` set when no server can start.
    static std::unique_ptr<PrivateXServer> start(std::string& whyNot) {
        if (!std::getenv("DISPLAY")) {
            whyNot = "needs an X display (DISPLAY is unset): run through ./test.sh, which starts Xvfb";
            return nullptr;
        }
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            whyNot = "cannot create a pipe";
            return nullptr;
        }
        const char* argv[] = {"Xvfb",       "-displayfd", "3",   "-screen",  "0",
                              "640x480x24", "-nolisten",  "tcp", "-noreset", nullptr};
        const pid_t pid = fork();
        if (pid == 0) {
            // The server ends with the test, even when the test is killed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (fds[1] == 3)
                fcntl(3, F_SETFD, 0); // Xvfb writes its display number here
            else
                dup2(fds[1], 3);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execvp("Xvfb", const_cast<char**>(argv));
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            whyNot = "cannot start Xvfb";
            return nullptr;
        }
        auto server = std::unique_ptr<PrivateXServer>(new PrivateXServer(pid));
        std::string number;
        pollfd descriptor{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&descriptor, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            whyNot = "Xvfb did not start (test.sh installs it)";
            return nullptr;
        }
        server->name_ = ":" + number;
        return server;
    }
    ~PrivateXServer() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    const std::string& displayName() const { return name_; }

private:
    explicit PrivateXServer(pid_t pid) : pid_(pid) {}
    pid_t pid_;
    std::string name_;
};

// A connection of the test: plays the user's keyboard and mouse (XTEST) and owns a focused window that
// records the key and button events an application would receive.
class TestDesktop {
public:
    explicit TestDesktop(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {}
    ~TestDesktop() {
        if (display_) XCloseDisplay(display_);
    }
    Display* display() const { return display_; }
    bool ok() const { return display_ != nullptr; }

    // A window over the whole screen with the keyboard focus and the pointer on it.
    void openFocusedWindow() {
        const Window root = DefaultRootWindow(display_);
        window_ = XCreateSimpleWindow(display_, root, 0, 0, 640, 480, 0, 0, 0);
        XSelectInput(display_, window_,
                     KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                         StructureNotifyMask | FocusChangeMask);
        XMapWindow(display_, window_);
        XEvent event;
        do XWindowEvent(display_, window_, StructureNotifyMask, &event);
        while (event.type != MapNotify);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XTestFakeMotionEvent(display_, 0, 320, 240, CurrentTime);
        XSync(display_, x11::kFalse);
    }

    // The key or button events the window received so far (read without waiting).
    const std::vector<XEvent>& received() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == x11::kKeyPress || event.type == x11::kKeyRelease || event.type == ButtonPress ||
                event.type == ButtonRelease)
                received_.push_back(event);
            else if (event.type == x11::kFocusIn || event.type == x11::kFocusOut)
                focusChanges_.push_back(event);
        }
        return received_;
    }
    // The window received a press (or release) of this key.
    bool receivedKey(unsigned keyCode, bool press) {
        for (const XEvent& event : received())
            if (event.type == (press ? x11::kKeyPress : x11::kKeyRelease) && event.xkey.keycode == keyCode)
                return true;
        return false;
    }
    bool receivedButton(unsigned button, bool press) {
        for (const XEvent& event : received())
            if (event.type == (press ? ButtonPress : ButtonRelease) && event.xbutton.button == button)
                return true;
        return false;
    }
    void clearReceived() {
        received();
        received_.clear();
        focusChanges_.clear();
    }
    // The FocusIn and FocusOut events the window received so far (a grab of the keyboard sends them too).
    const std::vector<XEvent>& focusChanges() {
        received();
        return focusChanges_;
    }

    unsigned keyCode(KeySym keysym) const { return XKeysymToKeycode(display_, keysym); }
    void key(KeySym keysym, bool press) {
        XTestFakeKeyEvent(display_, keyCode(keysym), press ? x11::kTrue : x11::kFalse, CurrentTime);
        XSync(display_, x11::kFalse);
    }
    void tap(KeySym keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    void button(unsigned button, bool press) {
        XTestFakeButtonEvent(display_, button, press ? x11::kTrue : x11::kFalse, CurrentTime);
        XSync(display_, x11::kFalse);
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    std::vector<XEvent> received_;
    std::vector<XEvent> focusChanges_;
};

// Runs the manual scheduler's posted work and reads the test window until `done` holds; false when
// `limit` of real time passes first. The limit only guards against a hang.
template <class Predicate>
bool pumpUntil(ManualScheduler& scheduler, TestDesktop& desktop, Predicate done,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        scheduler.runPending();
        desktop.received();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        scheduler.waitForPosted(0.002);
    }
}

} // namespace talvora::testing
