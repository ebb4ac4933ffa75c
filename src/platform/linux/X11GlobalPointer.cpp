#include "platform/linux/X11GlobalPointer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "platform/linux/X11Headers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>

namespace talvora {

X11GlobalPointer::X11GlobalPointer() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(pollIntervalMilliseconds);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
}

X11GlobalPointer::~X11GlobalPointer() { stopPolling(); }

std::optional<ScreenPoint> X11GlobalPointer::position() const {
    if (poller_.joinable()) {
        std::lock_guard lock(sampleMutex_);
        if (polled_) return polled_;
    }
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
    if (!isPolling()) {
        // Changes count from now on.
        last_ = position();
        leftDown_ = watchesClicks() && leftButtonDown();
        startPolling();
    }
    std::weak_ptr<char> alive = alive_;
    return Connection([this, alive, watcher] {
        if (alive.lock()) unwatch(watcher);
    });
}

void X11GlobalPointer::unwatch(const std::shared_ptr<Watcher>& watcher) {
    std::erase(watchers_, watcher);
    if (watchers_.empty()) stopPolling();
}

bool X11GlobalPointer::watchesClicks() const {
    return std::any_of(watchers_.begin(), watchers_.end(),
                       [](const auto& w) { return w->pressed != nullptr; });
}

void X11GlobalPointer::startPolling() {
    const bool onX11 = qGuiApp && qGuiApp->nativeInterface<QNativeInterface::QX11Application>() != nullptr;
    if (!onX11) {
        timer_.start();
        return;
    }
    {
        std::lock_guard lock(sampleMutex_);
        polled_ = last_;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    poller_ = std::jthread([this, ratio](std::stop_token stop) { pollOnThread(stop, ratio); });
}

void X11GlobalPointer::stopPolling() {
    timer_.stop();
    if (poller_.joinable()) {
        poller_.request_stop();
        poller_.join();
        poller_ = std::jthread();
    }
}

void X11GlobalPointer::pollOnThread(std::stop_token stop, double devicePixelRatio) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    std::mutex waitMutex;
    std::condition_variable_any wake;
    Sample sent{polled_, leftDown_};
    while (!stop.stop_requested()) {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        Sample sample;
        if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask)) {
            const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
            sample.at = ScreenPoint{std::round(rootX / ratio), std::round(rootY / ratio)};
            sample.leftDown = (mask & Button1Mask) != 0;
        }
        if (sample.at != sent.at || sample.leftDown != sent.leftDown) {
            {
                std::lock_guard lock(sampleMutex_);
                polled_ = sample.at;
            }
            sent = sample;
            QMetaObject::invokeMethod(&mainThread_, [this, sample] { deliver(sample); }, Qt::QueuedConnection);
        }
        std::unique_lock lock(waitMutex);
        wake.wait_for(lock, stop, std::chrono::milliseconds(pollIntervalMilliseconds), [] { return false; });
    }
    XCloseDisplay(display);
}

void X11GlobalPointer::poll() {
    Sample sample;
    sample.at = position();
    // The button costs a second round trip to the X server: only asked for when someone listens.
    sample.leftDown = watchesClicks() && leftButtonDown();
    deliver(sample);
}

void X11GlobalPointer::deliver(const Sample& sample) {
    // A sample still on its way when the last watcher left is not news to anybody.
    if (watchers_.empty()) return;
    const bool down = watchesClicks() && sample.leftDown;
    const bool moved = sample.at != last_;
    const bool pressed = down && !leftDown_;
    last_ = sample.at;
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
