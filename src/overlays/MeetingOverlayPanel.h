#pragma once

#include "Meetings/SystemAudioScope.h"
#include "platform/Screens.h"

#include <functional>
#include <optional>
#include <string>

namespace talvora {

// What the floating meeting panel shows: the record prompt, the recording indicator, or a one-line
// processing message.
enum class MeetingOverlayPhase { prompt, indicator, processing };

// Everything the meeting panel's views read. The manager changes it and hands each new value to the
// panel.
struct MeetingOverlayState {
    MeetingOverlayPhase phase = MeetingOverlayPhase::prompt;
    // The service the meeting runs in, as the detector names it (prompt).
    std::string sourceName;
    // The application carrying the call (prompt).
    std::string appName;
    // Its identifier (icon, muting).
    std::optional<std::string> bundleID;
    SystemAudioScope defaultScope = SystemAudioScope::meetingAppsOnly;
    std::string processingMessage;
    // Recording time in seconds (indicator).
    double elapsed = 0;
    // The pointer is over the indicator: its discard button shows.
    bool expanded = false;
    // Finish was pressed: the indicator hides its buttons.
    bool stopping = false;

    bool operator==(const MeetingOverlayState&) const = default;
};

// What the panel's controls call. Set by the manager; each does nothing once the manager is gone.
struct MeetingOverlayActions {
    std::function<void(SystemAudioScope)> start;
    std::function<void()> mute;
    std::function<void()> stop;
    std::function<void()> cancel;
    std::function<void()> dismiss;
    // The pointer's movement since the drag began, in screen pixels (x to the right, y downwards).
    std::function<void(double dx, double dy)> dragChanged;
    std::function<void()> dragEnded;
};

// The window of the meeting panel, driven by MeetingOverlayManager (which owns all timing and
// placement): a frameless window above the others that never takes keyboard focus from the call
// application but takes clicks, hover and drags.
class MeetingOverlayPanel {
public:
    virtual ~MeetingOverlayPanel() = default;

    virtual void setActions(MeetingOverlayActions actions) = 0;
    // Redraws the views from a new state.
    virtual void setState(const MeetingOverlayState& state) = 0;
    virtual ScreenRect frame() const = 0;
    // Places the panel at once.
    virtual void setFrame(const ScreenRect& frame) = 0;
    // Moves and resizes the panel smoothly (ease in, ease out).
    virtual void animateFrame(const ScreenRect& frame, double seconds) = 0;
    // Opacity from 0 to 1 at once, stopping a running fade.
    virtual void setAlpha(double alpha) = 0;
    // Fades to the opacity (ease out), replacing a running fade.
    virtual void animateAlpha(double alpha, double seconds) = 0;
    // Shows the panel above other windows without activating this application.
    virtual void orderFront() = 0;
    // Hides the panel for good; it is destroyed next.
    virtual void close() = 0;

    // Set by the manager: true when the pointer comes over the panel, false when it leaves.
    std::function<void(bool inside)> onHoverChange;
};

} // namespace talvora
