#pragma once

#include "foundation/Signal.h"
#include "overlays/HoverTracker.h"
#include "platform/GlobalPointer.h"
#include "platform/Screens.h"

#include <functional>

namespace talvora {

// Watches a rectangle of the desktop for the pointer, also while other applications are active and
// while the overlay lets clicks pass through: reports the pointer entering and leaving it, and left
// clicks outside it. It looks at the pointer only while running, so an idle overlay costs nothing.
//
// Main thread only. The callbacks may stop or restart the monitor.
class OverlayCursorMonitor {
public:
    explicit OverlayCursorMonitor(GlobalPointer& pointer);
    ~OverlayCursorMonitor();
    OverlayCursorMonitor(const OverlayCursorMonitor&) = delete;
    OverlayCursorMonitor& operator=(const OverlayCursorMonitor&) = delete;

    // Called with the new state whenever the pointer comes into the rectangle or leaves it.
    std::function<void(bool inside)> onInsideChange;
    // Called for a left click while the pointer is outside the rectangle. Set it before start():
    // clicks are only watched for when it is set then.
    std::function<void()> onClickOutside;

    // The watched area. While running, a change is tested at once, so moving the area under a still
    // pointer reports the enter or leave.
    void setRect(const ScreenRect& rect);
    const ScreenRect& rect() const { return rect_; }

    // Starts watching and reports a pointer that is already inside. Starting twice does nothing more.
    void start();
    // Stops watching; the pointer counts as outside again, without a report, so the next start
    // reports a pointer that is inside.
    void stop();

    bool isRunning() const { return running_; }
    bool isInside() const { return hover_.isInside(); }

private:
    void testInside();
    void handleClick();

    GlobalPointer& pointer_;
    ScreenRect rect_;
    HoverTracker hover_;
    Connection watch_;
    bool running_ = false;
};

} // namespace talvora
