#include "platform/linux/QtWindowsStepAside.h"

#include <QGuiApplication>

namespace talvora {

void QtWindowsStepAside::stepAside() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible()) continue;
        const Qt::WindowType type = window->type();
        if (type != Qt::Window && type != Qt::Dialog) continue;
        if (window->flags().testFlag(Qt::WindowStaysOnTopHint)) continue;
        hidden_.emplace_back(window);
        window->hide();
    }
}

void QtWindowsStepAside::comeBack() {
    for (auto& window : hidden_)
        if (window) window->show();
    hidden_.clear();
}

} // namespace talvora
