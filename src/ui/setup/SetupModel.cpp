#include "ui/setup/SetupModel.h"

#include <QMetaObject>

namespace talvora {

void SetupModel::complete() {
    // Completing closes the window that hosts this view: do it after the click has been handled.
    QMetaObject::invokeMethod(this, [this] {
        if (onComplete_) onComplete_();
    }, Qt::QueuedConnection);
}

} // namespace talvora
