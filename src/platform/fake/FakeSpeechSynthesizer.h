#pragma once

#include "platform/SpeechSynthesizer.h"

#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// A scripted synthesizer: answers with the scripted exit status or error, and on success writes
// `samples` as a 24 kHz 16-bit mono WAVE file at the requested path. Records every request.
class FakeSpeechSynthesizer : public SpeechSynthesizer {
public:
    // ---- Script ----
    std::string name = "fake-say";
    std::string hindi = "hindi-voice";
    std::optional<Error> launchError;
    int exitStatus = 0;
    // What every successful synthesis writes.
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(4800, 1000);
    int sampleRate = 24000;

    // ---- What happened ----
    std::vector<SpeechSynthesisRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    std::string toolName() const override { return name; }
    std::string hindiVoice() const override { return hindi; }
    Result<int, Error> synthesize(const SpeechSynthesisRequest& request) override {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        if (launchError) return fail(*launchError);
        if (exitStatus != 0) return exitStatus;
        writeWave(request.output, samples, sampleRate);
        return 0;
    }

    // A RIFF WAVE file of 16-bit mono samples.
    static void writeWave(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
                          int rate) {
        auto u32 = [](std::ofstream& o, std::uint32_t v) {
            const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                               char((v >> 24) & 0xFF)};
            o.write(b, 4);
        };
        auto u16 = [](std::ofstream& o, std::uint16_t v) {
            const char b[2] = {char(v & 0xFF), char((v >> 8) & 0xFF)};
            o.write(b, 2);
        };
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
        for (std::int16_t s : samples) u16(out, static_cast<std::uint16_t>(s));
    }

private:
    mutable std::mutex mutex_;
    std::vector<SpeechSynthesisRequest> requests_;
};

} // namespace talvora
