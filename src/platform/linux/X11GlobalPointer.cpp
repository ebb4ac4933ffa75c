#include "platform/linux/X11GlobalPointer.h"

#include <QCursor>
#include <QGuiApplication>

#include <X11/Xlib.h>

#include <algorithm>

namespace talvora {

X11GlobalPointer::X11GlobalPointer() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(pollIntervalMilliseconds);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
}

X11GlobalPointer::~X11GlobalPointer() { timer_.stop(); }

std::optional<ScreenPoint> X11GlobalPointer::position() const {
    if (!qGuiApp) return std::nullopt;
    const QPoint at = QCursor::pos();
    return ScreenPoint{static_cast<double>(at.x()), static_cast<double>(at.y())};
}

bool X11GlobalPointer::leftButtonDown() const {
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (Display* display = x11->display()) {
            Window root = 0, child = 0;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned int mask = 0;
            if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y,
                              &mask))
                return (mask & Button1Mask) != 0;
            return false;
        }
    }
    return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

Connection X11GlobalPointer::watch(std::function<void()> moved, std::function<void()> leftButtonPressed) {
    auto watcher = std::make_shared<Watcher>(Watcher{std::move(moved), std::move(leftButtonPressed)});
    watchers_.push_back(watcher);
    if (!timer_.isActive()) {
        // Changes count from now on.
        last_ = position();
        leftDown_ = watchesClicks() && leftButtonDown();
        timer_.start();
    }
    std::weak_ptr<char> alive = alive_;
    return Connection([this, alive, watcher] {
        if (alive.lock()) unwatch(watcher);
    });
}

void X11GlobalPointer::unwatch(const std::shared_ptr<Watcher>& watcher) {
    std::erase(watchers_, watcher);
    if (watchers_.empty()) timer_.stop();
}

bool X11GlobalPointer::watchesClicks() const {
    return std::any_of(watchers_.begin(), watchers_.end(),
                       [](const auto& w) { return w->pressed != nullptr; });
}

void X11GlobalPointer::poll() {
    const auto at = position();
    // The button costs a second round trip to the X server: only asked for when someone listens.
    const bool down = watchesClicks() && leftButtonDown();
    const bool moved = at != last_;
    const bool pressed = down && !leftDown_;
    last_ = at;
    leftDown_ = down;
    if (!moved && !pressed) return;
    // A copy: a watcher may stop watching, or start another watch, from its callback.
    const auto watchers = watchers_;
    for (const auto& w : watchers) {
        if (std::find(watchers_.begin(), watchers_.end(), w) == watchers_.end()) continue;
        if (moved && w->moved) w->moved();
        if (pressed && w->pressed) w->pressed();
    }
}

} // namespace talvora
