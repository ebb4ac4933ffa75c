#pragma once

#include "context/CopyPromptApp.h"
#include "context/CopyPromptReason.h"
#include "platform/Screens.h"

#include <functional>
#include <optional>
#include <string>

namespace talvora {

// What one copy prompt shows, and what its buttons call.
struct CopyPromptContent {
    std::string text;
    CopyPromptReason reason = CopyPromptReason::NoEditableField;
    // When given, the always-paste row is shown.
    std::optional<CopyPromptApp> app;
    // A line under the title: what else the user must hear (what was not saved); empty for none.
    std::string note;

    // Copy, with the text shown.
    std::function<void(const std::string&)> onCopy;
    // The close button.
    std::function<void()> onClose;
    // The button asking for the missing permission (lost accessibility, typing not allowed), shown when
    // given.
    std::function<void()> onRegrant;
    // The always-paste button.
    std::function<void(const CopyPromptApp&)> onAlwaysPaste;
};

// The floating window of the copy prompt, driven by CopyPromptOverlayManager (which owns all timing):
// a frameless window that stays above other windows and never takes keyboard focus from the
// application the user dictated into.
class CopyPromptPanel {
public:
    enum class Curve { Linear, EaseOut, EaseInOut };

    virtual ~CopyPromptPanel() = default;

    // Builds a fresh view for the content, replacing the previous one: Copy and always-paste start in
    // their first state, and the hover of the new view is reported anew.
    virtual void setContent(CopyPromptContent content) = 0;
    // The height the content needs at the panel's width, before any limit.
    virtual double fittingHeight() = 0;
    // Places the panel on the desktop.
    virtual void setFrame(const ScreenRect& frame) = 0;
    // Resizes the panel where it is.
    virtual void setContentSize(double width, double height) = 0;
    // Opacity from 0 to 1 at once, stopping any running animation.
    virtual void setAlpha(double alpha) = 0;
    // Animates the opacity, replacing any running animation. Reports nothing when done: the manager
    // keeps its own clock.
    virtual void animateAlpha(double alpha, double seconds, Curve curve) = 0;
    // Shows the panel above other windows without activating this application.
    virtual void orderFront() = 0;
    // Hides the panel for good; it is destroyed next.
    virtual void close() = 0;

    // Set by the manager: true when the pointer comes over the panel, false when it leaves. Reported
    // also while this application is inactive.
    std::function<void(bool inside)> onHoverChange;
};

} // namespace talvora
