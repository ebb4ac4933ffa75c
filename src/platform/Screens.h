#pragma once

#include "foundation/Signal.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// A rectangle on the desktop, in logical pixels; y grows downwards, as the desktop counts it.
struct ScreenRect {
    double x = 0, y = 0, width = 0, height = 0;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool contains(double px, double py) const { return px >= x && px < right() && py >= y && py < bottom(); }
    bool operator==(const ScreenRect&) const = default;
};

// One display as the overlays see it.
struct ScreenInfo {
    // The number that names this display in the settings ("overlay_display_id"): stable across runs
    // and never 0 or -1, which the setting uses for "follow the key window" and "first screen".
    std::int64_t displayNumber = 0;
    std::string name;
    ScreenRect frame;
    // The frame without the desktop's panels and docks.
    ScreenRect visibleFrame;
    // Whether the user works on this display: a window of this application with keyboard focus lies on
    // it, else the front application's window (where the desktop says which that is), else the pointer.
    bool holdsKeyWindow = false;

    // A camera housing cut into the top edge of the display, where there is one (never on the
    // desktops we run on today; tests fill it in): the height of the band it takes at the top, 0
    // without a housing, and the strips of the top band left and right of it.
    double safeAreaTopInset = 0;
    std::optional<ScreenRect> auxiliaryTopLeftArea;
    std::optional<ScreenRect> auxiliaryTopRightArea;
};

// The displays of the desktop, the primary one first.
class Screens {
public:
    virtual ~Screens() = default;
    virtual std::vector<ScreenInfo> screens() const = 0;
    // Displays added, removed, resized or moved, the primary display changing, or a display's usable
    // area changing (a panel or dock appearing, moving or going). The handler runs on the main thread,
    // at most once per turn of the main loop however many of these happened in it; it reads the new
    // state through screens(). Watching changes nothing about the displays, hence const.
    [[nodiscard]] virtual Connection observeChanges(std::function<void()> handler) const = 0;
};

} // namespace talvora
