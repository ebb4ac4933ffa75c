#include "platform/linux/QtKeyboardReturn.h"

#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include "platform/linux/X11Headers.h"

#include <xcb/xproto.h>

#include <algorithm>

namespace talvora {

namespace {
constexpr std::chrono::milliseconds kPollInterval{20};
} // namespace

QtKeyboardReturn::QtKeyboardReturn(KeyboardElsewhere keyboardElsewhere, std::function<void()> activateUser,
                                   std::function<bool()> handOver)
    : keyboardElsewhere_(std::move(keyboardElsewhere)), activateUser_(std::move(activateUser)),
      handOver_(std::move(handOver)) {
    onXServer_ = QGuiApplication::platformName() == QLatin1String("xcb");
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &context_, [this](QWindow* window) {
        if (!window && onKeyboardLeft) onKeyboardLeft();
    });
    poll_.setInterval(kPollInterval);
    QObject::connect(&poll_, &QTimer::timeout, &context_, [this] {
        // Twice in a row: a window manager may name no window for a moment on the way.
        goneLooks_ = keyboardGone() ? goneLooks_ + 1 : 0;
        const bool gone = goneLooks_ >= 2;
        if (!gone && std::chrono::steady_clock::now() - pollStarted_ < kWaitLimit) return;
        poll_.stop();
        if (gone) {
            comeBack_.start(kAside);
        } else {
            comeBack_.stop();
            aside_.comeBack();
        }
        if (auto done = std::exchange(pending_, nullptr)) done(gone);
    });
    comeBack_.setSingleShot(true);
    QObject::connect(&comeBack_, &QTimer::timeout, &context_, [this] { aside_.comeBack(); });
}

bool QtKeyboardReturn::ownWindowHasKeyboard() const {
    if (onXServer_) {
        // Qt's focus window is no answer here: it stays on a window of ours that closed (Qt hears of no
        // change to "none" then), while the keyboard went on to another application, on a Wayland
        // desktop to a window the X server does not know.
        const std::optional<bool> elsewhere = keyboardElsewhere_ ? keyboardElsewhere_() : std::nullopt;
        return elsewhere && !*elsewhere;
    }
    if (!qGuiApp || QThread::currentThread() != qGuiApp->thread()) return false;
    const QWindow* focus = QGuiApplication::focusWindow();
    return focus && focus->isVisible() && focus->isExposed() && focus->isActive();
}

bool QtKeyboardReturn::ownPopupOpen() {
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [](const QWindow* window) {
        return window->type() == Qt::Popup && window->isVisible();
    });
}

void QtKeyboardReturn::returnKeyboard(std::function<void(bool)> done) {
    if (!ownWindowHasKeyboard()) {
        done(true);
        return;
    }
    // A second request while one runs: the first one's answer is theirs too.
    if (pending_) {
        pending_ = [first = std::move(pending_), done = std::move(done)](bool gone) {
            first(gone);
            done(gone);
        };
        return;
    }
    pending_ = std::move(done);
    // Either way the keyboard counts as returned only once the window system says it left our windows.
    if (!handOver_ || !handOver_()) {
        aside_.stepAside(QGuiApplication::focusWindow());
        if (activateUser_) activateUser_();
    }
    goneLooks_ = 0;
    pollStarted_ = std::chrono::steady_clock::now();
    poll_.start();
}

QtKeyboardReturn::ActiveWindowWatch::ActiveWindowWatch(QtKeyboardReturn& owner) : owner_(owner) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return;
    // Qt listens to the root window's properties already; the change comes with its other events.
    root_ = DefaultRootWindow(display);
    atom_ = XInternAtom(display, "_NET_ACTIVE_WINDOW", x11::kFalse);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

QtKeyboardReturn::ActiveWindowWatch::~ActiveWindowWatch() {
    if (atom_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool QtKeyboardReturn::ActiveWindowWatch::nativeEventFilter(const QByteArray& eventType, void* message,
                                                            qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
    if (change->window == root_ && change->atom == atom_ && owner_.onActiveWindowChanged)
        owner_.onActiveWindowChanged();
    return false;
}

} // namespace talvora
