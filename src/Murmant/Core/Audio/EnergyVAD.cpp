#include "Murmant/Core/Audio/EnergyVAD.h"

#include "Murmant/Core/Audio/AudioProcessor.h"

#include <cmath>
#include <limits>

namespace talvora::murmant {

namespace {

int samplesFor(float seconds, int sampleRate, int fallback) {
    const float product = seconds * static_cast<float>(sampleRate);
    if (!std::isfinite(product) || product < 0 ||
        product >= static_cast<float>(std::numeric_limits<int>::max()))
        return fallback;
    return static_cast<int>(product);
}

} // namespace

EnergyVAD::EnergyVAD(int sampleRate, int frameLengthSamples, int frameOverlapSamples, float energyThreshold)
    : VoiceActivityDetector(sampleRate, frameLengthSamples, frameOverlapSamples),
      energyThreshold_(energyThreshold) {}

EnergyVAD EnergyVAD::fromSeconds(int sampleRate, float frameLength, float frameOverlap,
                                 float energyThreshold) {
    return EnergyVAD(sampleRate, samplesFor(frameLength, sampleRate, 1),
                     samplesFor(frameOverlap, sampleRate, 0), energyThreshold);
}

std::vector<bool> EnergyVAD::voiceActivity(const std::vector<float>& samples) const {
    if (samples.empty()) return {};
    const int frames = static_cast<int>(
        std::ceil(static_cast<double>(samples.size()) / static_cast<double>(frameLengthSamples())));
    return AudioProcessor::calculateVoiceActivityInChunks(samples, frames, frameLengthSamples(),
                                                          frameOverlapSamples(), energyThreshold_);
}

} // namespace talvora::murmant
