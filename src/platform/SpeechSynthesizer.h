#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace talvora {

// What to speak and where to put it.
struct SpeechSynthesisRequest {
    // The WAVE file to write: 16-bit little-endian integer samples, 24,000 Hz, one channel.
    std::filesystem::path output;
    // Speaking rate in words per minute.
    int wordsPerMinute = 150;
    // A voice of the synthesizer; absent means its default voice.
    std::optional<std::string> voice;
    std::string text;

    bool operator==(const SpeechSynthesisRequest&) const = default;
};

// The platform's text-to-speech program, used to make spoken audio fixtures.
class SpeechSynthesizer {
public:
    virtual ~SpeechSynthesizer() = default;

    // The program's name, as messages quote it.
    virtual std::string toolName() const = 0;
    // The name of a voice that speaks Hindi.
    virtual std::string hindiVoice() const = 0;
    // Runs the program and waits for it. Returns its exit status (0: the output file holds the speech);
    // fails when the program cannot be started or its audio cannot be turned into the requested format.
    // Blocks the calling thread.
    virtual Result<int, Error> synthesize(const SpeechSynthesisRequest& request) = 0;
};

// Failures of the synthesis itself (launching the program, reading or converting its audio).
struct SpeechSynthesisError {
    static constexpr const char* kDomain = "SpeechSynthesis";
    enum Code { LaunchFailed = 1, NoAudio = 2, ConversionFailed = 3 };

    static Error make(Code code, std::string message) { return Error(kDomain, code, std::move(message)); }
};

} // namespace talvora
