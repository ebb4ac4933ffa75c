#include "ui/setup/SetupModel.h"

#include <QMetaObject>

namespace talvora {

void SetupModel::complete() {
    // Setup finishes once, however often the button is pressed before the window goes.
    if (completing_) return;
    completing_ = true;
    // Completing closes the window that hosts this view: do it after the click has been handled.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (onComplete_) onComplete_();
        },
        Qt::QueuedConnection);
}

} // namespace talvora
