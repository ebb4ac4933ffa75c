#pragma once

#include "platform/SpeechSynthesizer.h"

#include <filesystem>
#include <string>

namespace talvora {

// Speech synthesis with the espeak-ng program. espeak-ng writes 22,050 Hz audio, so its WAVE file goes
// next to the output first and is then resampled into the requested 24 kHz 16-bit mono file.
class EspeakSpeechSynthesizer final : public SpeechSynthesizer {
public:
    static constexpr const char* kDefaultProgram = "/usr/bin/espeak-ng";
    static constexpr int kOutputSampleRate = 24000;

    explicit EspeakSpeechSynthesizer(std::filesystem::path program = kDefaultProgram);

    std::string toolName() const override { return "espeak-ng"; }
    std::string hindiVoice() const override { return "hi"; }
    // Runs `espeak-ng -w <file> -s <rate> [-v <voice>] -- <text>` directly (no shell). espeak-ng exits 0
    // even when it could not write its file, so a missing or unreadable file is reported as an error.
    Result<int, Error> synthesize(const SpeechSynthesisRequest& request) override;

    const std::filesystem::path& program() const { return program_; }

private:
    std::filesystem::path program_;
};

} // namespace talvora
