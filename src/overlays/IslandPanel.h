#pragma once

#include "overlays/NotchIslandModel.h"
#include "platform/Screens.h"

namespace talvora {

// The island's window, driven by NotchIslandManager, which owns all timing (a fade's end is the
// manager's own delayed step, not a report of the window): frameless, above other windows, clear
// around the island, never taking the keyboard from the application the user dictates into. The
// window itself never moves or resizes gradually; the island's view animates inside it.
//
// What an implementation does with the view: mountContent() builds the island's view once over the
// model; the view hangs from the top centre of the window (the window may be wider and taller than the
// island: a margin for the shadow, or room for the view to animate between two sizes) and is sized by
// IslandGeometry from the model. Frames are desktop coordinates (y grows downwards); the manager keeps
// the window's top edge on the display's top edge.
class IslandPanel {
public:
    enum class Curve { EaseIn, EaseOut, EaseInOut };

    virtual ~IslandPanel() = default;

    // Builds the island's view over the model (which outlives the panel); the view observes the model,
    // draws it and calls its functions.
    virtual void mountContent(NotchIslandModel& model) = 0;
    // Clicks pass through to the window below while this is set.
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
    // Places the window on the desktop at once.
    virtual void setFrame(const ScreenRect& frame) = 0;
    // The frame last set.
    virtual ScreenRect frame() const = 0;
    // Opacity 0 … 1 at once, stopping a fade.
    virtual void setAlpha(double alpha) = 0;
    // Fades to the opacity over the given seconds, replacing a running fade.
    virtual void animateAlpha(double alpha, double seconds, Curve curve) = 0;
    // Shows the window above the others without activating this application.
    virtual void orderFront() = 0;
    // Hides the window and takes its view down; it is destroyed next.
    virtual void close() = 0;
};

} // namespace talvora
