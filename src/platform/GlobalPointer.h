#pragma once

#include "foundation/Signal.h"

#include <functional>
#include <optional>

namespace talvora {

// A point on the desktop, in the logical pixels of ScreenRect (y grows downwards).
struct ScreenPoint {
    double x = 0, y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// The mouse pointer anywhere on the desktop, also over other applications' windows: where it is, and
// when it moves or the left button goes down. The overlays use it for hover and for clicks outside
// them. Main thread only.
class GlobalPointer {
public:
    virtual ~GlobalPointer() = default;

    // Where the pointer is now; nothing when it cannot be told.
    virtual std::optional<ScreenPoint> position() const = 0;

    // Reports, on the main thread, every change of the pointer's position and every press of the left
    // button, for as long as the returned connection lives. The desktop is only watched while at
    // least one connection does.
    [[nodiscard]] virtual Connection watch(std::function<void()> moved,
                                           std::function<void()> leftButtonPressed) = 0;
};

} // namespace talvora
