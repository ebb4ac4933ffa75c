#pragma once

#include "foundation/Signal.h"
#include "platform/Screens.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class QScreen;

namespace talvora {

// The desktop's displays as Qt sees them, the primary one first. A display's number is derived from
// its connector name ("DP-1", "HDMI-A-2", ...), so a stored choice keeps naming the same monitor when
// others are plugged in or taken away.
//
// Create it on the main thread after the application object: it watches the application's screens
// from construction on.
//
// The display that holds the key window is the one where the user works: that of a window of ours with
// the keyboard, else that of the front application's window (its centre), else, where the desktop does
// not say, the pointer's.
class QtScreens : public Screens {
public:
    struct UserWhereabouts {
        // The front application's window, its frame included, in the window system's own pixels; nothing
        // where the desktop does not say.
        std::function<std::optional<ScreenRect>()> frontWindowFrame;
        // Whether the pointer's position is known all over the desktop (not on a Wayland desktop's X
        // server, which sees the pointer only while it is over an X window).
        bool pointerKnown = false;
    };
    // A display as Qt maps it: `logical` is its geometry, whose corner stays where the window system has
    // it while the size is divided by the device pixel ratio.
    struct MappedDisplay {
        ScreenRect logical;
        double devicePixelRatio = 1;
    };

    QtScreens();
    explicit QtScreens(UserWhereabouts whereabouts);
    ~QtScreens() override;
    QtScreens(const QtScreens&) = delete;
    QtScreens& operator=(const QtScreens&) = delete;

    std::vector<ScreenInfo> screens() const override;
    Connection observeChanges(std::function<void()> handler) const override;

    static std::int64_t displayNumber(const QString& name);
    // The display that holds a point given in the window system's pixels, if any.
    static std::optional<std::size_t> displayAtDevicePoint(const std::vector<MappedDisplay>& displays, double x,
                                                           double y);

private:
    void watch(QScreen* screen);
    void noteChange();

    // Owns the Qt connections and the queued report, so neither outlives this object.
    QScreen* whereTheUserWorks() const;

    UserWhereabouts whereabouts_;
    std::unique_ptr<QObject> context_;
    bool reportPending_ = false;
    mutable Signal<> changed_;
};

} // namespace talvora
