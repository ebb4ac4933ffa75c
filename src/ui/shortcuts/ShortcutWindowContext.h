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
// local input monitors fed by its key and mouse events, and the arbiter that lets one recorder record
// at a time and pauses the global shortcuts meanwhile. Hiding the window ends any recording, so the
// global shortcuts never stay paused. Shared by the window's shortcut view models.
class ShortcutWindowContext {
public:
    ShortcutWindowContext(QWindow& window, std::shared_ptr<ShortcutSettings> settings)
        : settings_(std::move(settings)),
          arbiter_([settings = settings_](bool capturing) { settings->setCapturingShortcut(capturing); }),
          capture_(std::make_unique<QtLocalInputCapture>(window, monitors_)) {
        hidden_ = QObject::connect(&window, &QWindow::visibleChanged, capture_.get(), [this](bool visible) {
            if (!visible && arbiter_.anyCapturing()) arbiter_.endAll();
        });
    }
    ~ShortcutWindowContext() { QObject::disconnect(hidden_); }
    ShortcutWindowContext(const ShortcutWindowContext&) = delete;
    ShortcutWindowContext& operator=(const ShortcutWindowContext&) = delete;

    ShortcutSettings& settings() { return *settings_; }
    LocalInputMonitors& monitors() { return monitors_; }
    ShortcutCaptureArbiter& arbiter() { return arbiter_; }

private:
    std::shared_ptr<ShortcutSettings> settings_;
    LocalInputMonitors monitors_;
    ShortcutCaptureArbiter arbiter_;
    std::unique_ptr<QtLocalInputCapture> capture_;
    QMetaObject::Connection hidden_;
};

} // namespace talvora
