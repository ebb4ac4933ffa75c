#pragma once

#include <QPointer>
#include <QWindow>

#include <vector>

namespace talvora {

// Takes this application's ordinary windows (setup, settings, dashboard) off the screen while a window of
// the desktop's must be seen (a consent dialog opens behind a window that has the focus), and brings them
// back afterwards without taking the keyboard from the application the user went on in. Overlays, menus
// and tool windows stay. Main thread only.
class QtWindowsStepAside {
public:
    void stepAside();
    // Only this window, when it is one of those.
    void stepAside(QWindow* window);
    void comeBack();

private:
    std::vector<QPointer<QWindow>> hidden_;
};

} // namespace talvora
