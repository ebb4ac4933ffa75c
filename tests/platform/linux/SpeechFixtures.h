#pragma once

// Spoken English for the speech-analyser tests, synthesised once per test run with espeak-ng.

#include "Transcription/StreamingResampler.h"
#include "Transcription/WavFileReader.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace talvora::testing {

inline const char* kSpokenSentence = "the quick brown fox jumps over the lazy dog";

// Runs espeak-ng with fixed arguments as a child process (no shell); false when it cannot run.
inline bool synthesise(const std::string& text, const std::filesystem::path& wav) {
    std::string program = "espeak-ng", voice = "-v", voiceName = "en-us", write = "-w", path = wav.string(),
                words = text;
    char* argv[] = {program.data(), voice.data(), voiceName.data(), write.data(),
                    path.data(),    words.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "espeak-ng", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(wav);
}

inline std::vector<std::int16_t> resampleToInt16(const std::vector<float>& samples, int from, int to) {
    StreamingResampler resampler(from, to);
    std::vector<float> converted;
    resampler.process(std::span<const float>(samples), converted);
    std::vector<std::int16_t> out;
    out.reserve(converted.size());
    for (float v : converted) {
        float scaled = std::round(v * 32767.0f);
        out.push_back(static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f)));
    }
    return out;
}

inline void writeWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples, int rate) {
    auto u32 = [](std::ofstream& o, std::uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::ofstream& o, std::uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
    std::ofstream out(path, std::ios::binary);
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    u32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(out, 16);
    u16(out, 1);
    u16(out, 1);
    u32(out, static_cast<std::uint32_t>(rate));
    u32(out, static_cast<std::uint32_t>(rate * 2));
    u16(out, 2);
    u16(out, 16);
    out.write("data", 4);
    u32(out, dataBytes);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(dataBytes));
}

// The sentence as espeak-ng wrote it, as a 16 kHz WAV file like the recorder's, and as 24 kHz samples
// like the recorder's live chunks; each with a little silence around the speech.
struct SpokenAudio {
    std::filesystem::path original;
    std::filesystem::path file16k;
    std::vector<std::int16_t> samples24k;

    // 0.1 s chunks of 16-bit little-endian samples.
    std::vector<std::vector<std::uint8_t>> chunks24k() const {
        std::vector<std::vector<std::uint8_t>> chunks;
        for (size_t offset = 0; offset < samples24k.size(); offset += 2400) {
            const size_t count = std::min<size_t>(2400, samples24k.size() - offset);
            std::vector<std::uint8_t> bytes(count * 2);
            for (size_t i = 0; i < count; ++i) {
                const auto u = static_cast<std::uint16_t>(samples24k[offset + i]);
                bytes[2 * i] = static_cast<std::uint8_t>(u & 0xff);
                bytes[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
            }
            chunks.push_back(std::move(bytes));
        }
        return chunks;
    }
};

// Made once per process; nothing when espeak-ng is missing.
inline const std::optional<SpokenAudio>& spokenAudio() {
    static const std::optional<SpokenAudio> audio = []() -> std::optional<SpokenAudio> {
        static TempDir temporary; // removed when the tests end
        const auto& folder = temporary.path();
        SpokenAudio spoken{folder / "espeak.wav", folder / "sentence-16k.wav", {}};
        if (!synthesise(kSpokenSentence, spoken.original)) return std::nullopt;
        auto wav = WavFileReader::read(spoken.original);
        if (!wav) return std::nullopt;
        std::vector<float> samples = wav->monoFloatSamples();
        const int rate = static_cast<int>(wav->format.sampleRate);
        // Silence before and after, as a dictation has.
        samples.insert(samples.begin(), static_cast<size_t>(rate * 3 / 10), 0.0f);
        samples.insert(samples.end(), static_cast<size_t>(rate * 8 / 10), 0.0f);
        writeWav(spoken.file16k, resampleToInt16(samples, rate, 16000), 16000);
        spoken.samples24k = resampleToInt16(samples, rate, 24000);
        return spoken;
    }();
    return audio;
}

} // namespace talvora::testing

#define TALVORA_REQUIRE_SPOKEN_AUDIO()                                                                       \
    if (!::talvora::testing::spokenAudio())                                                                  \
    GTEST_SKIP() << "espeak-ng is not installed (test.sh installs it): no spoken audio to transcribe"
