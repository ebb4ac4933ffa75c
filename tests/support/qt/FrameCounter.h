#pragma once

#include "support/qt/QtTestSupport.h"

#include <QObject>
#include <QQuickWindow>

#include <chrono>
#include <functional>
#include <utility>

namespace talvora::testing {

// Counts the frames a Qt Quick window shows. The window swaps them on its render thread; the count is
// kept on this thread and ends with the counter, frames still on their way included. (A lambda holding
// a function's locals would be called for such a frame after the function returned, and write into
// whatever uses that stack then.)
class FrameCounter : public QObject {
public:
    explicit FrameCounter(QQuickWindow& window, std::function<void(int)> onFrame = {})
        : onFrame_(std::move(onFrame)) {
        connect(&window, &QQuickWindow::frameSwapped, this, [this] {
            ++frames_;
            if (onFrame_) onFrame_(frames_);
        });
    }
    int frames() const { return frames_; }

private:
    int frames_ = 0;
    std::function<void(int)> onFrame_;
};

// Asks the window for `count` frames, one after another, and waits for them up to `limit`; true when
// they were shown.
inline bool drawFrames(QQuickWindow& window, int count, std::chrono::milliseconds limit) {
    FrameCounter counter(window, [&window, count](int frames) {
        if (frames < count) window.update();
    });
    window.update();
    return processEventsUntil([&] { return counter.frames() >= count; }, limit);
}

} // namespace talvora::testing
