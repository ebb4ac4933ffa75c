// Whether another program's main loop keeps answering: a thread sends it a byte over a Unix socket every
// 50 ms and waits for the byte back (the GTK test helper's --ping-socket answers from its main loop). The
// longest round trip counts a ping still waiting with the time it has waited so far.
#pragma once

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
#include <thread>

namespace talvora::testing {

class EventLoopPing {
public:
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
                return std::unique_ptr<EventLoopPing>(new EventLoopPing(fd));
            close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return nullptr;
    }
    ~EventLoopPing() {
        stop_ = true;
        thread_.join();
        close(fd_);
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
    explicit EventLoopPing(int fd) : fd_(fd), thread_([this] { run(); }) {}

    void run() {
        while (!stop_) {
            const char byte = 'p';
            const auto sent = std::chrono::steady_clock::now();
            if (send(fd_, &byte, 1, MSG_NOSIGNAL) != 1) return;
            {
                std::lock_guard lock(mutex_);
                waitingSince_ = sent;
            }
            // Waits for the answer as long as it takes (the test reads the longest wait), checking for the
            // end.
            bool answered = false;
            while (!stop_ && !answered) {
                pollfd descriptor{fd_, POLLIN, 0};
                if (poll(&descriptor, 1, 50) > 0) {
                    char back = 0;
                    if (recv(fd_, &back, 1, 0) != 1) return;
                    answered = true;
                }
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

    int fd_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answers_{0};
    mutable std::mutex mutex_;
    std::chrono::milliseconds longest_{0};
    std::optional<std::chrono::steady_clock::time_point> waitingSince_;
    std::thread thread_;
};

} // namespace talvora::testing
