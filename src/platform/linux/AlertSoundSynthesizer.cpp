#include "platform/linux/AlertSoundSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace talvora {

namespace {

// One tone of a sound: a sine sweep with a few harmonics under an attack/decay envelope.
struct Tone {
    double start = 0;      // seconds from the sound's start
    double duration = 0.1; // seconds
    double fromHz = 440;
    double toHz = 440;
    double attack = 0.005; // seconds
    double decay = 8.0;    // exponential decay rate per second after the attack
    double second = 0;     // weight of the second harmonic
    double third = 0;      // weight of the third harmonic
    double gain = 0.6;
};

const std::map<std::string, std::vector<Tone>>& recipes() {
    static const std::map<std::string, std::vector<Tone>> table{
        {"Basso", {{0, 0.38, 130, 118, 0.01, 6, 0.5, 0.35, 0.7}}},
        {"Blow", {{0, 0.32, 340, 460, 0.06, 7, 0.2, 0.1, 0.55}}},
        {"Bottle", {{0, 0.24, 520, 505, 0.004, 14, 0.45, 0.0, 0.6}}},
        {"Frog",
         {{0, 0.09, 260, 200, 0.004, 20, 0.6, 0.4, 0.6}, {0.11, 0.09, 260, 200, 0.004, 20, 0.6, 0.4, 0.6}}},
        {"Funk", {{0, 0.2, 300, 180, 0.005, 10, 0.5, 0.5, 0.6}}},
        {"Glass", {{0, 0.35, 1760, 1760, 0.002, 9, 0.3, 0.15, 0.45}}},
        {"Hero",
         {{0, 0.12, 523, 523, 0.005, 6, 0.2, 0, 0.5},
          {0.12, 0.12, 659, 659, 0.005, 6, 0.2, 0, 0.5},
          {0.24, 0.22, 784, 784, 0.005, 6, 0.2, 0, 0.5}}},
        {"Morse", {{0, 0.07, 880, 880, 0.003, 2, 0, 0, 0.5}, {0.1, 0.07, 880, 880, 0.003, 2, 0, 0, 0.5}}},
        {"Ping", {{0, 0.3, 1320, 1320, 0.002, 12, 0.1, 0, 0.5}}},
        {"Pop", {{0, 0.07, 700, 1500, 0.002, 45, 0.1, 0, 0.7}}},
        {"Purr", {{0, 0.3, 160, 170, 0.03, 5, 0.7, 0.5, 0.5}}},
        {"Sosumi",
         {{0, 0.1, 988, 988, 0.003, 14, 0.3, 0, 0.5}, {0.1, 0.16, 740, 740, 0.003, 10, 0.3, 0, 0.5}}},
        {"Submarine", {{0, 0.45, 420, 400, 0.02, 4, 0.4, 0.1, 0.5}}},
        {"Tink", {{0, 0.1, 2600, 2600, 0.001, 40, 0.2, 0, 0.45}}},
    };
    return table;
}

} // namespace

const std::vector<std::string>& AlertSoundSynthesizer::names() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        for (const auto& [name, tones] : recipes()) out.push_back(name);
        return out;
    }();
    return list;
}

std::optional<std::vector<std::int16_t>> AlertSoundSynthesizer::render(const std::string& name,
                                                                       float volume) {
    auto it = recipes().find(name);
    if (it == recipes().end()) return std::nullopt;
    const double level = std::clamp(static_cast<double>(volume), 0.0, 1.0);
    double length = 0;
    for (const auto& tone : it->second) length = std::max(length, tone.start + tone.duration);
    std::vector<double> mix(static_cast<size_t>(std::ceil(length * kSampleRate)) + 1, 0.0);
    for (const auto& tone : it->second) {
        const auto first = static_cast<size_t>(tone.start * kSampleRate);
        const auto count = static_cast<size_t>(tone.duration * kSampleRate);
        double phase = 0;
        for (size_t i = 0; i < count && first + i < mix.size(); ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            const double progress = t / tone.duration;
            const double hz = tone.fromHz + (tone.toHz - tone.fromHz) * progress;
            phase += 2.0 * M_PI * hz / kSampleRate;
            const double envelope =
                t < tone.attack ? t / tone.attack : std::exp(-tone.decay * (t - tone.attack));
            // A short fade at the end avoids a click.
            const double tail = std::min(1.0, (tone.duration - t) / 0.004);
            const double wave =
                std::sin(phase) + tone.second * std::sin(2 * phase) + tone.third * std::sin(3 * phase);
            const double norm = 1.0 + tone.second + tone.third;
            mix[first + i] += tone.gain * envelope * tail * wave / norm;
        }
    }
    std::vector<std::int16_t> out(mix.size());
    for (size_t i = 0; i < mix.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(mix[i] * level, -1.0, 1.0) * 32767.0);
    return out;
}

} // namespace talvora
