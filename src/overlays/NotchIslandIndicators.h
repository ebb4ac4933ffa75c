#pragma once

#include <array>
#include <optional>

namespace talvora {

// The island's animated indicators as pure functions of the frame time t (seconds since 2001-01-01
// UTC, OverlayTime.h): every frame is computed from t alone, so all indicators on screen are in phase
// and none keeps anything from frame to frame.

// Five bars following the microphone level, with a ripple running from left to right.
struct NotchWaveform {
    static constexpr int barCount = 5;
    static constexpr std::array<double, barCount> multipliers{0.55, 0.85, 1.0, 0.85, 0.55};
    static constexpr double barWidth = 2.5;
    static constexpr double barSpacing = 2;
    static constexpr double width = 24, height = 14;
    static constexpr double framesPerSecond = 30;

    // The provider's value as the bars use it: within 0 … 1, a value that is not a number as 1, and
    // no provider as 0.
    static double level(std::optional<float> provided);
    // Height of bar `index` (0 … 4) at time t for level L: 2 … 12.
    static double barHeight(int index, double t, double level);
};

// Three dots pulsing one after the other (transcribing, in the island variant).
struct NotchTypingDots {
    static constexpr int dotCount = 3;
    static constexpr double diameter = 6;
    static constexpr double spacing = 4;
    static constexpr double width = 34, height = 16;
    static constexpr double framesPerSecond = 30;

    struct Dot {
        double opacity = 1;
        // Scale about the dot's centre.
        double scale = 1;
    };
    static Dot dot(int index, double t);
};

// A light sweeping across a short capsule every 1.4 s (cleaning up, in the island variant).
struct NotchShimmer {
    static constexpr double period = 1.4;
    static constexpr double travel = 44;
    static constexpr double capsuleWidth = 42, capsuleHeight = 8;
    static constexpr double width = 42, height = 12;
    static constexpr double framesPerSecond = 30;

    // 0 → 1 over each period, then back to 0 at once.
    static double phase(double t);
    // Horizontal offset of the bright band's centre: −22 … +22.
    static double bandOffset(double t);
};

// A breathing red dot (meeting recording), drawn at most 20 times a second.
struct NotchRecordingDot {
    static constexpr double diameter = 7;
    static constexpr double frame = 8;
    static constexpr double framesPerSecond = 20;
    static constexpr double red = 1.0, green = 0.29, blue = 0.26;

    static double opacity(double t);
};

} // namespace talvora
