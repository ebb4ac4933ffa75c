#pragma once

#include "Murmant/Core/Audio/VoiceActivityDetector.h"

namespace talvora::murmant {

// A frame holds voice when the root-mean-square level of its samples (the frame plus the overlap into
// the next one) is strictly above the threshold.
class EnergyVAD : public VoiceActivityDetector {
public:
    // The default detector: 16 kHz, frames of 1,600 samples (0.1 s), no overlap, threshold 0.02.
    EnergyVAD(int sampleRate, int frameLengthSamples, int frameOverlapSamples, float energyThreshold);
    // Frame length and overlap in seconds (products truncated; non-finite or out-of-range ones become 1 and
    // 0 samples).
    static EnergyVAD fromSeconds(int sampleRate = 16000, float frameLength = 0.1f, float frameOverlap = 0.0f,
                                 float energyThreshold = 0.02f);
    static EnergyVAD makeDefault() { return EnergyVAD(16000, 1600, 0, 0.02f); }

    float energyThreshold() const { return energyThreshold_; }

    // ceil(samples / frame length) frames; an empty signal gives none.
    std::vector<bool> voiceActivity(const std::vector<float>& samples) const override;

private:
    float energyThreshold_;
};

} // namespace talvora::murmant
