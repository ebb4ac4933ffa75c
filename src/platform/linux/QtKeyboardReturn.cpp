#include "platform/linux/QtKeyboardReturn.h"

#include <QGuiApplication>
#include <QWindow>

namespace talvora {

namespace {
constexpr std::chrono::milliseconds kPollInterval{20};
} // namespace

QtKeyboardReturn::QtKeyboardReturn(KeyboardElsewhere keyboardElsewhere, std::function<void()> activateUser,
                                   std::function<bool()> handOver)
    : keyboardElsewhere_(std::move(keyboardElsewhere)), activateUser_(std::move(activateUser)),
      handOver_(std::move(handOver)) {
    active_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, &context_,
                     [this](Qt::ApplicationState state) {
                         const bool active = state == Qt::ApplicationActive;
                         const bool left = active_.exchange(active) && !active;
                         if (left && onKeyboardLeft) onKeyboardLeft();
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

bool QtKeyboardReturn::keyboardGone() const {
    const std::optional<bool> elsewhere = keyboardElsewhere_ ? keyboardElsewhere_() : std::nullopt;
    if (elsewhere) return *elsewhere;
    return !QGuiApplication::focusWindow();
}

void QtKeyboardReturn::returnKeyboard(std::function<void(bool)> done) {
    QWindow* focused = QGuiApplication::focusWindow();
    if (!focused && !active_) {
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
        aside_.stepAside(focused);
        if (activateUser_) activateUser_();
    }
    goneLooks_ = 0;
    pollStarted_ = std::chrono::steady_clock::now();
    poll_.start();
}

} // namespace talvora
