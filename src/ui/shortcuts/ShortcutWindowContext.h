#pragma once

#include "platform/LocalInputMonitors.h"
#include "platform/linux/QtLocalInputCapture.h"
#include "ui/shortcuts/ShortcutCaptureArbiter.h"
#include "ui/shortcuts/ShortcutSettings.h"

#include <QMetaObject>
#include <QWindow>

#include <memory>

namespace talvora {

// What the shortcut recorders of one window share: the controller's shortcut settings, the window's
// local input monitors fed by its key and mouse events, and the window's arbiter over the process's one
// recording, which pauses the global shortcuts while any window records. Hiding the window ends its
// recording, so the global shortcuts never stay paused. Shared by the window's shortcut view models.
class ShortcutWindowContext {
public:
    // The process's arbiter, which pauses the global shortcuts through `settings`.
    static std::shared_ptr<ShortcutCaptureArbiter>
    processArbiter(std::shared_ptr<ShortcutSettings> settings) {
        return std::make_shared<ShortcutCaptureArbiter>(
            [settings = std::move(settings)](bool capturing) { settings->setCapturingShortcut(capturing); });
    }

    // `process`: the arbiter every window's recorders share (one of the window's own when absent).
    ShortcutWindowContext(QWindow& window, std::shared_ptr<ShortcutSettings> settings,
                          std::shared_ptr<ShortcutCaptureArbiter> process = nullptr)
        : settings_(std::move(settings)), process_(process ? std::move(process) : processArbiter(settings_)),
          arbiter_(ShortcutCaptureArbiter::forAnotherWindow(*process_)),
          capture_(std::make_unique<QtLocalInputCapture>(window, monitors_)) {
        hidden_ = QObject::connect(&window, &QWindow::visibleChanged, capture_.get(), [this](bool visible) {
            if (!visible && arbiter_->anyCapturing()) arbiter_->endAll();
        });
    }
    ~ShortcutWindowContext() { QObject::disconnect(hidden_); }
    ShortcutWindowContext(const ShortcutWindowContext&) = delete;
    ShortcutWindowContext& operator=(const ShortcutWindowContext&) = delete;

    ShortcutSettings& settings() { return *settings_; }
    LocalInputMonitors& monitors() { return monitors_; }
    ShortcutCaptureArbiter& arbiter() { return *arbiter_; }

private:
    std::shared_ptr<ShortcutSettings> settings_;
    LocalInputMonitors monitors_;
    std::shared_ptr<ShortcutCaptureArbiter> process_;
    std::unique_ptr<ShortcutCaptureArbiter> arbiter_;
    std::unique_ptr<QtLocalInputCapture> capture_;
    QMetaObject::Connection hidden_;
};

} // namespace talvora
