#pragma once

namespace talvora {

// A damped spring as the overlays describe their motion: `response` is the period of the undamped
// oscillation in seconds, `dampingFraction` 1 for critical damping (no overshoot), below 1 for a
// little bounce.
struct Spring {
    double response = 0.3;
    double dampingFraction = 1.0;

    // Position and speed of a value following this spring towards `target`, `seconds` later (exact
    // for any step, so the frame rate does not change the motion).
    struct Motion {
        double value = 0;
        double velocity = 0;
    };
    Motion step(Motion from, double target, double seconds) const;

    // About how long the motion takes to come within 1% of a jump, for views that play a spring as a
    // timed curve.
    double settlingSeconds() const;
};

// The motion shared by every floating overlay.
struct OverlayMotion {
    // Controls appearing and disappearing in place.
    static constexpr Spring reveal{0.24, 0.9};
    // Content changing with the overlay's phase.
    static constexpr Spring phase{0.3, 1.0};

    // Hidden content keeps its place, scaled to this and invisible.
    static constexpr double hiddenScale = 0.82;
    // A floating panel fades in over this when it first appears.
    static constexpr double panelFadeInSeconds = 0.2;
    // The pill's frame and capsule change size over this, easing in and out.
    static constexpr double resizeSeconds = 0.32;

    // Animated indicators redraw at most this often.
    static constexpr double maximumFramesPerSecond = 30;

    // Timing curves over a progress of 0 … 1 (clamped): the standard ease-in-out (a cubic Bézier
    // through (0.42, 0) and (0.58, 1)) and ease-out (through (0, 0) and (0.58, 1)).
    static double easeInOut(double progress);
    static double easeOut(double progress);
};

} // namespace talvora
