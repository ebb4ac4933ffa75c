#include "Transcription/LiveAudioLevelNormalizer.h"

#include <algorithm>
#include <cmath>

namespace talvora {

namespace {
constexpr float kSilenceClamp = 0.00001f;   // -100 dB
constexpr float kLoudestRMS = 100000.0f;    // +100 dB
constexpr float kFloorToCeilingGap = 18.0f; // dB
constexpr float kFloorFallRate = 0.12f;
constexpr float kFloorRiseRate = 0.02f;
constexpr float kFloorRiseWindow = 4.0f; // dB
constexpr float kCeilingAttack = 0.55f;
constexpr float kCeilingRelease = 0.04f;
constexpr float kHeadroom = 8.0f;     // dB
constexpr float kMinimumSpan = 26.0f; // dB
constexpr float kGateDB = 3.0f;
constexpr float kGateLevel = 0.06f;
constexpr float kMinimumVisibleLevel = 0.12f;
constexpr float kDisplayAttack = 0.45f;
constexpr float kDisplayRelease = 0.12f;
} // namespace

float LiveAudioLevelNormalizer::normalizedLevel(float rms) {
    // A NaN or infinite level (a broken buffer) must not poison the state for good: NaN counts as
    // silence, and anything above +100 dB as +100 dB.
    const float safeRMS = std::isnan(rms) ? 0.0f : std::min(rms, kLoudestRMS);
    const float db = 20.0f * std::log10(std::max(safeRMS, kSilenceClamp));

    // The floor falls quickly toward quieter input, rises slowly toward input just above it, and is never
    // lifted by speech.
    const float m = std::min(peakCeilingDB - kFloorToCeilingGap, db);
    if (noiseFloorDB >= m)
        noiseFloorDB += (m - noiseFloorDB) * kFloorFallRate;
    else if (m <= noiseFloorDB + kFloorRiseWindow)
        noiseFloorDB += (m - noiseFloorDB) * kFloorRiseRate;

    const float g = noiseFloorDB + kFloorToCeilingGap;
    if (db >= peakCeilingDB) {
        peakCeilingDB += (db - peakCeilingDB) * kCeilingAttack;
    } else {
        const float target = db <= g ? g : db;
        peakCeilingDB += (target - peakCeilingDB) * kCeilingRelease;
    }
    peakCeilingDB = std::max(peakCeilingDB, g);

    const float span = std::max(kMinimumSpan, peakCeilingDB + kHeadroom - noiseFloorDB);
    const float x = (db - noiseFloorDB) / span;
    float level = x <= 0 ? 0.0f : std::min(x, 1.0f);

    if (db <= noiseFloorDB + kGateDB && level < kGateLevel)
        level = 0;
    else if (db >= noiseFloorDB + kGateDB && level <= kMinimumVisibleLevel)
        level = kMinimumVisibleLevel;

    displayLevel += (level - displayLevel) * (level > displayLevel ? kDisplayAttack : kDisplayRelease);
    return displayLevel;
}

} // namespace talvora
