#pragma once

#include "platform/GlobalPointer.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace talvora {

// The pointer over the whole desktop, read from the X server (in Qt's logical pixels). X reports pointer
// motion over other applications' windows only to those windows, so while anything watches, the position
// and the left button are polled 30 times a second; with no watcher nothing runs. The polling runs on a
// thread of its own with its own X connection: a round trip to a busy X server never holds up the main
// thread; changes are handed to the main thread. Outside X (the offscreen platform of the tests) the
// position is Qt's, polled on the main thread, and clicks are only seen over this application's windows.
class X11GlobalPointer final : public GlobalPointer {
public:
    static constexpr int pollIntervalMilliseconds = 33;

    X11GlobalPointer();
    ~X11GlobalPointer() override;
    X11GlobalPointer(const X11GlobalPointer&) = delete;
    X11GlobalPointer& operator=(const X11GlobalPointer&) = delete;

    std::optional<ScreenPoint> position() const override;
    Connection watch(std::function<void()> moved, std::function<void()> leftButtonPressed) override;

    bool isPolling() const { return timer_.isActive() || poller_.joinable(); }

private:
    struct Watcher {
        std::function<void()> moved;
        std::function<void()> pressed;
    };
    struct Sample {
        std::optional<ScreenPoint> at;
        bool leftDown = false;
    };
    void startPolling();
    void stopPolling();
    void poll();
    void deliver(const Sample& sample);
    void pollOnThread(std::stop_token stop, double devicePixelRatio);
    bool leftButtonDown() const;
    bool watchesClicks() const;
    void unwatch(const std::shared_ptr<Watcher>& watcher);

    QObject mainThread_; // receives the poller's samples on the main thread
    QTimer timer_;       // polling without an X display of our own
    std::jthread poller_;
    mutable std::mutex sampleMutex_;
    std::optional<ScreenPoint> polled_; // the poller's latest position
    std::vector<std::shared_ptr<Watcher>> watchers_;
    std::optional<ScreenPoint> last_;
    bool leftDown_ = false;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

} // namespace talvora
