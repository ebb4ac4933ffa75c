// Whether another program's main loop keeps answering: a thread asks it something every 50 ms and waits
// for the answer. Two ways to ask: a byte over a Unix socket, sent back (the GTK test helper's
// --ping-socket answers from its main loop), or the window manager's ping of a window (_NET_WM_PING),
// which every GTK and Qt program answers from its main loop, as a desktop asks before it offers to end a
// program that stopped answering. The longest round trip counts a ping still waiting with the time it has
// waited so far.
#pragma once

#include "platform/linux/X11Headers.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace talvora::testing {

class EventLoopPing {
public:
    // One way of asking: `send` sends a ping, `await` waits up to the time given for its answer (nothing:
    // the channel is broken).
    class Channel {
    public:
        virtual ~Channel() = default;
        virtual bool send() = 0;
        virtual std::optional<bool> await(std::chrono::milliseconds limit) = 0;
    };

    // Starts pinging the program listening at `socketPath`; nothing when it cannot be reached within 10 s.
    static std::unique_ptr<EventLoopPing> start(const std::filesystem::path& socketPath) {
        sockaddr_un address{};
        if (socketPath.native().size() >= sizeof address.sun_path) return nullptr;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.native().size() + 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return nullptr;
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                return std::unique_ptr<EventLoopPing>(new EventLoopPing(std::make_unique<SocketChannel>(fd)));
            close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return nullptr;
    }
    // Starts pinging the top-level window `window` on the X display `displayName` as the window manager
    // does; nothing when the display cannot be opened or the window does not take pings.
    static std::unique_ptr<EventLoopPing> startWindowPing(const std::string& displayName, ::Window window) {
        auto channel = WindowPingChannel::open(displayName, window);
        if (!channel) return nullptr;
        return std::unique_ptr<EventLoopPing>(new EventLoopPing(std::move(channel)));
    }

    ~EventLoopPing() {
        stop_ = true;
        thread_.join();
    }
    EventLoopPing(const EventLoopPing&) = delete;
    EventLoopPing& operator=(const EventLoopPing&) = delete;

    // The longest round trip so far, a ping still unanswered included.
    std::chrono::milliseconds longest() const {
        std::lock_guard lock(mutex_);
        auto longest = longest_;
        if (waitingSince_)
            longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - *waitingSince_));
        return longest;
    }
    // Answers received so far (none: the program never answered).
    int answers() const { return answers_; }

private:
    class SocketChannel : public Channel {
    public:
        explicit SocketChannel(int fd) : fd_(fd) {}
        ~SocketChannel() override { close(fd_); }
        bool send() override {
            const char byte = 'p';
            return ::send(fd_, &byte, 1, MSG_NOSIGNAL) == 1;
        }
        std::optional<bool> await(std::chrono::milliseconds limit) override {
            pollfd descriptor{fd_, POLLIN, 0};
            if (poll(&descriptor, 1, static_cast<int>(limit.count())) <= 0) return false;
            char back = 0;
            if (recv(fd_, &back, 1, 0) != 1) return std::nullopt;
            return true;
        }

    private:
        int fd_;
    };

    // The program answers a ping by sending the message back to the root window, where this connection
    // listens; each ping carries its own number where the time would go, so a late answer to an earlier
    // ping is not taken for the answer to this one.
    class WindowPingChannel : public Channel {
    public:
        static std::unique_ptr<WindowPingChannel> open(const std::string& displayName, ::Window window) {
            Display* x = XOpenDisplay(displayName.c_str());
            if (!x) return nullptr;
            auto channel = std::unique_ptr<WindowPingChannel>(new WindowPingChannel(x, window));
            if (!channel->takesPings()) return nullptr;
            XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
            XSync(x, x11::kFalse);
            return channel;
        }
        ~WindowPingChannel() override { XCloseDisplay(x_); }
        bool send() override {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window_;
            event.xclient.message_type = protocols_;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(ping_);
            event.xclient.data.l[1] = ++serial_;
            event.xclient.data.l[2] = static_cast<long>(window_);
            const bool sent = XSendEvent(x_, window_, x11::kFalse, NoEventMask, &event) != 0;
            XFlush(x_);
            return sent;
        }
        std::optional<bool> await(std::chrono::milliseconds limit) override {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            for (;;) {
                while (XPending(x_) > 0) {
                    XEvent event{};
                    XNextEvent(x_, &event);
                    if (event.type == ClientMessage && event.xclient.message_type == protocols_ &&
                        static_cast<Atom>(event.xclient.data.l[0]) == ping_ && event.xclient.data.l[1] == serial_)
                        return true;
                }
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) return false;
                pollfd descriptor{ConnectionNumber(x_), POLLIN, 0};
                if (poll(&descriptor, 1, static_cast<int>(left.count())) < 0) return std::nullopt;
            }
        }

    private:
        WindowPingChannel(Display* x, ::Window window)
            : x_(x), window_(window), protocols_(XInternAtom(x, "WM_PROTOCOLS", x11::kFalse)),
              ping_(XInternAtom(x, "_NET_WM_PING", x11::kFalse)) {}
        // Whether the window lists the ping among the protocols it speaks.
        bool takesPings() const {
            Atom* atoms = nullptr;
            int count = 0;
            if (!XGetWMProtocols(x_, window_, &atoms, &count)) return false;
            const bool found = std::find(atoms, atoms + count, ping_) != atoms + count;
            XFree(atoms);
            return found;
        }
        Display* x_;
        ::Window window_;
        Atom protocols_;
        Atom ping_;
        long serial_ = 0;
    };

    explicit EventLoopPing(std::unique_ptr<Channel> channel)
        : channel_(std::move(channel)), thread_([this] { run(); }) {}

    void run() {
        while (!stop_) {
            const auto sent = std::chrono::steady_clock::now();
            if (!channel_->send()) return;
            {
                std::lock_guard lock(mutex_);
                waitingSince_ = sent;
            }
            // Waits for the answer as long as it takes (the test reads the longest wait), checking for the
            // end.
            bool answered = false;
            while (!stop_ && !answered) {
                const auto got = channel_->await(std::chrono::milliseconds(50));
                if (!got) return;
                answered = *got;
            }
            if (!answered) return;
            {
                std::lock_guard lock(mutex_);
                longest_ = std::max(longest_, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - sent));
                waitingSince_.reset();
            }
            ++answers_;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::unique_ptr<Channel> channel_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answers_{0};
    mutable std::mutex mutex_;
    std::chrono::milliseconds longest_{0};
    std::optional<std::chrono::steady_clock::time_point> waitingSince_;
    std::thread thread_;
};

} // namespace talvora::testing
