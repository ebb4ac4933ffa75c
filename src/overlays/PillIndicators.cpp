#include "overlays/PillIndicators.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace talvora {

double PillWaveform::barAmplitude(int index, double level, std::optional<double> time) {
    const int i = std::clamp(index, 0, barCount - 1);
    // A level that is not a number counts as silence, like a negative one.
    const double l = level > 0 ? level : 0;
    const double base = std::min(1.0, l * multipliers[static_cast<size_t>(i)]);
    if (!time) return base;
    const double t = *time;
    const double ripple =
        0.22 * (0.5 + 0.5 * std::sin(6.2 * t - 0.78 * i)) + 0.06 * (0.5 + 0.5 * std::sin(3.1 * t + 0.5 * i));
    return std::min(1.0, base * (0.74 + ripple) + (1 - base) * (0.04 + 0.28 * ripple));
}

Spring PillWaveform::levelSpring(int index) {
    const int d = std::abs(index - barCount / 2);
    return {0.18 + 0.015 * d, 0.88};
}

double PillWaveform::levelDelay(int index) { return 0.01 * std::abs(index - barCount / 2); }

CompactProcessingIndicator::Pill CompactProcessingIndicator::pill(int index, double time) {
    const double c = std::fmod(time - pillLagSeconds * index, cycleSeconds) / cycleSeconds;
    const double wave = std::pow(0.5 + 0.5 * std::sin(2 * std::numbers::pi * c - std::numbers::pi / 2), 1.9);
    Pill p;
    p.amplitude = std::min(1.0, 0.68 * wave + 0.18 + 0.1 * (1 - 0.5 * std::abs(index - 2)));
    p.opacity = 0.42 + 0.52 * wave;
    return p;
}

CompactProcessingIndicator::Look CompactProcessingIndicator::look(double secondsOnScreen) {
    Look look;
    const double sinceSpinner = secondsOnScreen - spinnerDelay;
    if (!(sinceSpinner >= 0)) return look;
    const double shown = OverlayMotion::easeInOut(sinceSpinner / crossFadeSeconds);
    look.barsOpacity = 1 - shown;
    look.spinnerOpacity = shown;
    look.spinnerRotation = std::fmod(sinceSpinner, spinnerTurnSeconds) / spinnerTurnSeconds * 360;
    return look;
}

int InitializingDots::activeDot(double secondsOnScreen) {
    if (!(secondsOnScreen > 0)) return 0;
    return static_cast<int>(std::fmod(std::floor(secondsOnScreen / stepSeconds), dotCount));
}

double InitializingDots::opacity(int index, double secondsOnScreen) {
    const double s = secondsOnScreen > 0 ? secondsOnScreen : 0;
    const double steps = std::floor(s / stepSeconds);
    const int active = activeDot(s);
    const double target = index == active ? brightOpacity : dimOpacity;
    if (steps < 1) return target;
    // Where the dot stood before the last step, and how far the change has gone.
    const int previous = (active + dotCount - 1) % dotCount;
    const double before = index == previous ? brightOpacity : dimOpacity;
    const double progress = OverlayMotion::easeInOut((s - steps * stepSeconds) / fadeSeconds);
    return before + (target - before) * progress;
}

} // namespace talvora
