#pragma once

namespace talvora {

// Turns the raw RMS level of each captured buffer into the 0...1 value the input meters draw. It adapts
// to the room: a noise floor and a peak ceiling (in dB relative to full scale) follow the input, the
// level is placed between them, steady background noise is gated out, anything clearly above the floor
// stays visible, and the result rises fast and falls slowly. Plain value, not thread-safe; reset by
// assigning a fresh value.
struct LiveAudioLevelNormalizer {
    float noiseFloorDB = -55.0f;
    float peakCeilingDB = -37.0f;
    float displayLevel = 0.0f;

    // One step for a buffer's RMS (full scale 1.0); returns the new display level.
    float normalizedLevel(float rms);
};

} // namespace talvora
