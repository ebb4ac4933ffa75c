#pragma once

#include "foundation/Signal.h"
#include "platform/Screens.h"

#include <QString>

#include <memory>

class QObject;
class QScreen;

namespace talvora {

// The desktop's displays as Qt sees them, the primary one first. A display's number is derived from
// its connector name ("DP-1", "HDMI-A-2", ...), so a stored choice keeps naming the same monitor when
// others are plugged in or taken away.
//
// Create it on the main thread after the application object: it watches the application's screens
// from construction on.
class QtScreens : public Screens {
public:
    QtScreens();
    ~QtScreens() override;
    QtScreens(const QtScreens&) = delete;
    QtScreens& operator=(const QtScreens&) = delete;

    std::vector<ScreenInfo> screens() const override;
    Connection observeChanges(std::function<void()> handler) const override;

    static std::int64_t displayNumber(const QString& name);

private:
    void watch(QScreen* screen);
    void noteChange();

    // Owns the Qt connections and the queued report, so neither outlives this object.
    std::unique_ptr<QObject> context_;
    bool reportPending_ = false;
    mutable Signal<> changed_;
};

} // namespace talvora
