#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "overlays/OverlayStyle.h"
#include "platform/Screens.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvora {

// What the transform overlay shows: a spinner with the transform's name while it runs, then a check
// mark or a warning sign with a one-line message.
struct TransformOverlayState {
    enum class Phase { Running, Result };
    Phase phase = Phase::Running;
    bool success = false; // of the result
    std::string title;    // shown while running
    std::string message;  // shown with the result

    bool operator==(const TransformOverlayState&) const = default;
};

// The floating capsule's window: never focused, clicks pass through it to what lies below.
class TransformOverlayPanel {
public:
    virtual ~TransformOverlayPanel() = default;
    virtual void setState(const TransformOverlayState& state) = 0;
    virtual void setFrame(const ScreenRect& frame) = 0;
    virtual void animateFrame(const ScreenRect& frame, double seconds) = 0;
    virtual void setAlpha(double alpha) = 0;
    // Ease-out fade; reports nothing when done.
    virtual void fadeIn(double seconds) = 0;
    // Above other windows, without taking the focus.
    virtual void orderFront() = 0;
    // Hides the window for good; it is destroyed next.
    virtual void close() = 0;
};

// The capsule that reports a transform run from its shortcut, at the top centre of the overlay display.
// A result goes away by itself 1.9 s after it was shown. Main thread.
class TransformLoadingOverlay {
public:
    static constexpr double kResultSeconds = 1.9;
    static constexpr double kHeight = 42;
    static constexpr double kFadeInSeconds = 0.18;
    static constexpr double kMoveSeconds = 0.2;

    struct Services {
        Scheduler& main;
        std::function<std::unique_ptr<TransformOverlayPanel>()> makePanel;
        // The display the overlays go to (nothing without a display) and the dictation overlay's style.
        std::function<std::optional<ScreenInfo>()> targetScreen;
        std::function<OverlayStyle()> style;
    };

    explicit TransformLoadingOverlay(Services services);
    ~TransformLoadingOverlay();
    TransformLoadingOverlay(const TransformLoadingOverlay&) = delete;
    TransformLoadingOverlay& operator=(const TransformLoadingOverlay&) = delete;

    // Spinner and title; cancels a pending dismissal. The message stays as it was.
    void showRunning(const std::string& title);
    // Icon and message, gone 1.9 s later (counted from the last result shown). The title stays.
    void showResult(bool success, const std::string& message);
    // Gone at once, without a fade.
    void dismissNow();

    const TransformOverlayState& state() const { return state_; }
    bool isShown() const { return panel_ != nullptr; }

    // The capsule's width for the state: 7 per character of the text shown, plus 84 (running) or 68
    // (result), kept between 150 and 360.
    static double width(const TransformOverlayState& state);
    // Where a capsule of that size goes: centred below the display's top band, 6 below the camera
    // housing (or the top panel, when larger) with the island style on a display that has a housing,
    // else 8 below the usable area's top and at least 8 inside its sides. At the origin without a display.
    static ScreenRect placement(double width, double height, const std::optional<ScreenInfo>& screen,
                                OverlayStyle style);

private:
    void present();

    Services services_;
    TransformOverlayState state_;
    std::unique_ptr<TransformOverlayPanel> panel_;
    Cancellable autoDismiss_;
    Lifetime lifetime_;
};

} // namespace talvora
