#include "platform/linux/QtWindowsStepAside.h"

#include <QGuiApplication>

namespace talvora {

namespace {
// Qt's window property for a window shown without being activated.
constexpr const char* kShowWithoutActivating = "_q_showWithoutActivating";
} // namespace

void QtWindowsStepAside::stepAside() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) stepAside(window);
}

void QtWindowsStepAside::stepAside(QWindow* window) {
    if (!window || !window->isVisible()) return;
    const Qt::WindowType type = window->type();
    if (type != Qt::Window && type != Qt::Dialog) return;
    if (window->flags().testFlag(Qt::WindowStaysOnTopHint)) return;
    hidden_.emplace_back(window);
    window->hide();
}

void QtWindowsStepAside::comeBack() {
    for (auto& window : hidden_) {
        if (!window) continue;
        // Back on the screen, but not in front of the field the user went on typing in: a window shown
        // again would otherwise take the keyboard from it (the window manager honours this for windows
        // on the X server, which ours are, on Wayland desktops too).
        window->setProperty(kShowWithoutActivating, true);
        window->show();
        window->setProperty(kShowWithoutActivating, QVariant());
    }
    hidden_.clear();
}

} // namespace talvora
