#pragma once

#include "foundation/Signal.h"

#include <functional>

namespace talvora {

// Whether a compositing manager runs on the desktop. With one, a window's see-through pixels show
// what lies below it; without one (a plain X11 window manager), the window is drawn opaque over its
// whole rectangle, and the overlays clip their windows to their outlines instead.
class DesktopCompositing {
public:
    virtual ~DesktopCompositing() = default;
    virtual bool isCompositing() const = 0;
    // A compositing manager starting or going away. The handler runs on the main thread with the new
    // state, once per change. Watching changes nothing on the desktop, hence const.
    [[nodiscard]] virtual Connection observeChanges(std::function<void(bool compositing)> handler) const = 0;
};

} // namespace talvora
