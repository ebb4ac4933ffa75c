#pragma once

#include "overlays/OverlayMotion.h"

#include <array>
#include <optional>

namespace talvora {

// The pill's animated indicators as pure functions of the frame time (OverlayTime.h) or of the time an
// indicator has been on screen, so that every frame is computed, nothing is kept from frame to frame
// (but the level springs of the waveform), and indicators drawn at the same moment agree.

// The nine-bar level meter shown while recording.
struct PillWaveform {
    static constexpr int barCount = 9;
    // Weight of each bar, left to right: the centre bar reacts most.
    static constexpr std::array<double, barCount> multipliers{0.35, 0.55, 0.75, 0.9, 1.0,
                                                              0.9,  0.75, 0.55, 0.35};
    static constexpr double barSpacing = 2.5;
    static constexpr double minimumBarHeight = 2;

    // Amplitude 0 … 1 of bar `index` for the level. Without a time, the level alone (silence rests at
    // 0); with a time, a small ripple travels over the bars, so silence still moves a little.
    static double barAmplitude(int index, double level, std::optional<double> time);
    static double barWidth(double barMaxHeight) { return barMaxHeight < 20 ? 2.5 : 3; }
    static double barHeight(double amplitude, double barMaxHeight) {
        return minimumBarHeight + (barMaxHeight - minimumBarHeight) * amplitude;
    }
    // Width of the whole row of bars.
    static double rowWidth(double barMaxHeight) {
        return barCount * barWidth(barMaxHeight) + (barCount - 1) * barSpacing;
    }
    // Each bar follows the level on its own spring, the centre one first and fastest.
    static Spring levelSpring(int index);
    static double levelDelay(int index);
};

// The transcribing indicator: five pulsing bars, replaced by a spinner after a second.
struct CompactProcessingIndicator {
    static constexpr int pillCount = 5;
    static constexpr double pillWidth = 2;
    static constexpr double pillSpacing = 2;
    static constexpr double minimumPillHeight = 2;
    static constexpr double maximumPillHeight = 12;
    static constexpr double cycleSeconds = 1.05;
    static constexpr double pillLagSeconds = 0.11;
    // The spinner comes after this long on screen, cross-fading over 0.18 s, and turns once per 0.8 s.
    static constexpr double spinnerDelay = 1.0;
    static constexpr double crossFadeSeconds = 0.18;
    static constexpr double spinnerTurnSeconds = 0.8;
    static constexpr double spinnerDiameter = 12;

    struct Pill {
        double amplitude = 0;
        double opacity = 0;
        double height() const {
            return minimumPillHeight + (maximumPillHeight - minimumPillHeight) * amplitude;
        }
    };
    // Bar `index` at frame time `time`: a wave in a 1.05 s cycle, each bar 0.11 s behind the one on its
    // left.
    static Pill pill(int index, double time);

    struct Look {
        double barsOpacity = 1;
        double spinnerOpacity = 0;
        // Degrees, clockwise.
        double spinnerRotation = 0;
    };
    // What the indicator shows after `secondsOnScreen`.
    static Look look(double secondsOnScreen);
};

// The three dots shown while the microphone starts: the bright one steps right every 0.5 s.
struct InitializingDots {
    static constexpr int dotCount = 3;
    static constexpr double diameter = 4.5;
    static constexpr double spacing = 4;
    static constexpr double stepSeconds = 0.5;
    static constexpr double fadeSeconds = 0.4;
    static constexpr double brightOpacity = 0.9;
    static constexpr double dimOpacity = 0.25;

    static int activeDot(double secondsOnScreen);
    // The dot's opacity: the brightness moves from dot to dot over 0.4 s after each step.
    static double opacity(int index, double secondsOnScreen);
};

// The round icon buttons of the overlays.
struct PillCircleButtonMetrics {
    static double symbolSize(double diameter) { return diameter * 0.42 > 9 ? diameter * 0.42 : 9; }
};

} // namespace talvora
