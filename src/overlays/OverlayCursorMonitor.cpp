#include "overlays/OverlayCursorMonitor.h"

namespace talvora {

OverlayCursorMonitor::OverlayCursorMonitor(GlobalPointer& pointer) : pointer_(pointer) {
    hover_.onHoverChange = [this](bool inside) {
        if (auto handler = onInsideChange) handler(inside);
    };
}

OverlayCursorMonitor::~OverlayCursorMonitor() { stop(); }

void OverlayCursorMonitor::setRect(const ScreenRect& rect) {
    if (rect == rect_) return;
    rect_ = rect;
    if (running_) testInside();
}

void OverlayCursorMonitor::start() {
    if (running_) return;
    running_ = true;
    // The connection ends with this monitor (stop() or destruction), so `this` stays valid in the slots.
    // Clicks are only watched for when someone listens: telling them costs the platform more.
    std::function<void()> clicked;
    if (onClickOutside) clicked = [this] { handleClick(); };
    watch_ = pointer_.watch([this] { testInside(); }, std::move(clicked));
    testInside();
}

void OverlayCursorMonitor::stop() {
    running_ = false;
    watch_.disconnect();
    hover_.restart();
}

void OverlayCursorMonitor::testInside() {
    if (!running_) return;
    const auto at = pointer_.position();
    hover_.update(at && rect_.contains(at->x, at->y));
}

void OverlayCursorMonitor::handleClick() {
    if (!running_) return;
    // Where the pointer cannot be told, the click is not known to be outside.
    const auto at = pointer_.position();
    if (!at || rect_.contains(at->x, at->y)) return;
    if (auto handler = onClickOutside) handler();
}

} // namespace talvora
