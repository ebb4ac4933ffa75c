#pragma once

#include "overlays/RecordingOverlayState.h"
#include "platform/Screens.h"

#include <functional>

namespace talvora {

// What the pill's buttons call.
struct PillActions {
    std::function<void()> onCancelPressed;
    std::function<void()> onStopButtonPressed;
    std::function<void()> onUpdateOverlayPressed;
};

// The pill's floating window, driven by RecordingOverlayManager, which owns all timing: frameless,
// above other windows, with a clear background, never taking the keyboard from the application the
// user dictates into. A new panel starts transparent and lets clicks through.
class PillPanel {
public:
    virtual ~PillPanel() = default;

    // Builds the pill's view over the state (which outlives the panel); the view only reads it
    // (observing its published members) and calls the actions.
    virtual void mountContent(RecordingOverlayState& state, PillActions actions) = 0;
    virtual bool hasContent() const = 0;
    // Clicks pass through to the window below while this is set.
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
    // Places the panel on the desktop, at once or over 0.32 s easing in and out.
    virtual void setFrame(const ScreenRect& frame, bool animated) = 0;
    // Opacity 0 … 1 at once, stopping a fade.
    virtual void setAlpha(double alpha) = 0;
    // Fades to full opacity over the given seconds, easing out.
    virtual void fadeIn(double seconds) = 0;
    // Shows the panel above other windows without activating this application.
    virtual void orderFront() = 0;
    // Hides the panel for good; it is destroyed next.
    virtual void close() = 0;
};

} // namespace talvora
