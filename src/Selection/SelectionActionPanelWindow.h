#pragma once

#include "platform/Screens.h"

namespace talvora {

class SelectionActionPanelModel;

// The floating window of the selection action panel, driven by SelectionActionPanelController: a
// frameless window above the others, shown without taking the keyboard from the application the
// selection belongs to. Only the panel's own text fields take the keyboard, once the user clicks into
// them.
class SelectionActionPanelWindow {
public:
    struct Size {
        double width = 0, height = 0;
    };

    virtual ~SelectionActionPanelWindow() = default;

    // Puts a fresh view of this model in the window, replacing the previous one. The model must stay
    // alive until the next setContent() or until the window is destroyed.
    virtual void setContent(SelectionActionPanelModel& model) = 0;
    // The size the content asks for, laid out.
    virtual Size fittingSize() = 0;
    // Places and sizes the window on the desktop.
    virtual void setFrame(const ScreenRect& frame) = 0;
    // Opacity from 0 to 1 at once, stopping any running fade.
    virtual void setAlpha(double alpha) = 0;
    // Fades the opacity to `alpha` over `seconds`.
    virtual void animateAlpha(double alpha, double seconds) = 0;
    // Shows the window in front without activating it.
    virtual void orderFront() = 0;
    // Takes the window off the screen at once; it is destroyed next.
    virtual void orderOut() = 0;
};

} // namespace talvora
