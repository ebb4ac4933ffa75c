#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// The alert sounds of this desktop, made in code: each name has its own short shape (pitch, sweep,
// harmonics, envelope), so the start, stop, error and completion sounds are told apart by ear. No sound
// files are shipped or read.
struct AlertSoundSynthesizer {
    static constexpr int kSampleRate = 44100;

    // The names in the order the settings list them.
    static const std::vector<std::string>& names();
    // 16-bit mono samples at kSampleRate, scaled by `volume` (clamped to 0...1); nothing for a name
    // without a sound ("None" included).
    static std::optional<std::vector<std::int16_t>> render(const std::string& name, float volume);
};

} // namespace talvora
