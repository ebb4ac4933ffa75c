#include "overlays/NotchIslandIndicators.h"

#include <algorithm>
#include <cmath>

namespace talvora {

double NotchWaveform::level(std::optional<float> provided) {
    if (!provided) return 0;
    const double v = *provided;
    if (std::isnan(v)) return 1;
    return std::clamp(v, 0.0, 1.0);
}

double NotchWaveform::barHeight(int index, double t, double level) {
    if (index < 0 || index >= barCount) return 0;
    const double s = std::min(1.0, level * multipliers[static_cast<size_t>(index)]);
    const double wave = std::sin(t * 6 - index * 0.7);
    const double h = (s + 0.35) * ((wave * 0.5 + 0.5) * 0.25) + 0.75 * s;
    return std::min(1.0, h) * 10 + 2;
}

NotchTypingDots::Dot NotchTypingDots::dot(int index, double t) {
    const double p = std::sin(t * 4 - index * 0.9) * 0.5 + 0.5;
    return {0.35 + 0.65 * p, 0.7 + 0.4 * p};
}

double NotchShimmer::phase(double t) {
    double r = std::fmod(t, period);
    if (r < 0) r += period;
    return r / period;
}

double NotchShimmer::bandOffset(double t) { return phase(t) * travel - travel / 2; }

double NotchRecordingDot::opacity(double t) {
    const double p = std::sin(t * 2.6) * 0.5 + 0.5;
    return 0.55 + 0.45 * p;
}

} // namespace talvora
