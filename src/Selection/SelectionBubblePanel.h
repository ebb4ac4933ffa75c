#pragma once

#include "platform/GlobalPointer.h"
#include "platform/Screens.h"

#include <functional>

namespace talvora {

// The rewrite bubble as the selection monitor shows and hides it beside a selection.
class SelectionBubblePresenting {
public:
    virtual ~SelectionBubblePresenting() = default;
    // Shows (or shows again, moved) the bubble with its left edge at the anchor and its middle at the
    // anchor's height; a click runs `onOpen`.
    virtual void show(ScreenPoint anchor, std::function<void()> onOpen) = 0;
    virtual void hide() = 0;
    virtual bool isShown() const = 0;
    // Makes the next bubble's window ahead of time, so that it appears at once when asked for.
    virtual void prepare() {}
};

// The bubble's floating window, driven by SelectionBubbleController: a round button above other windows
// on every workspace that never takes the keyboard from the application the user selected text in.
class SelectionBubblePanel {
public:
    virtual ~SelectionBubblePanel() = default;
    // A fresh view (its pop-in runs again when shown) whose click runs `onOpen`.
    virtual void setContent(double diameter, std::function<void()> onOpen) = 0;
    virtual void setFrame(const ScreenRect& frame) = 0;
    // Opacity from 0 to 1 at once, stopping any running fade.
    virtual void setAlpha(double alpha) = 0;
    // Fades to the opacity over the given time.
    virtual void animateAlpha(double alpha, double seconds) = 0;
    // Shows the window in front without activating this application.
    virtual void orderFront() = 0;
    // Takes the window off the screen; it is destroyed next.
    virtual void orderOut() = 0;
};

} // namespace talvora
