#pragma once

#include "platform/GlobalPointer.h"

#include <QTimer>

#include <memory>
#include <vector>

namespace talvora {

// The pointer over the whole desktop, read from the X server (through Qt, so in Qt's logical pixels).
// X reports pointer motion over other applications' windows only to those windows, so while anything
// watches, the position and the left button are polled 30 times a second; with no watcher nothing runs.
// Outside X (the offscreen platform of the tests) the position is Qt's, and clicks are only seen over
// this application's windows.
class X11GlobalPointer final : public GlobalPointer {
public:
    static constexpr int pollIntervalMilliseconds = 33;

    X11GlobalPointer();
    ~X11GlobalPointer() override;
    X11GlobalPointer(const X11GlobalPointer&) = delete;
    X11GlobalPointer& operator=(const X11GlobalPointer&) = delete;

    std::optional<ScreenPoint> position() const override;
    Connection watch(std::function<void()> moved, std::function<void()> leftButtonPressed) override;

    bool isPolling() const { return timer_.isActive(); }

private:
    struct Watcher {
        std::function<void()> moved;
        std::function<void()> pressed;
    };
    void poll();
    bool leftButtonDown() const;
    bool watchesClicks() const;
    void unwatch(const std::shared_ptr<Watcher>& watcher);

    QTimer timer_;
    std::vector<std::shared_ptr<Watcher>> watchers_;
    std::optional<ScreenPoint> last_;
    bool leftDown_ = false;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

} // namespace talvora
