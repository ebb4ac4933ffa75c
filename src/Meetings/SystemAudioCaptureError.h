#pragma once

#include "foundation/Error.h"

#include <string>

namespace talvora {

// The system-audio capture's errors, each with its user-facing description. Statuses are the sound
// server's error numbers (0 when it gave none).
struct SystemAudioCaptureError {
    static constexpr const char* kDomain = "SystemAudioCaptureError";
    enum Code {
        TapCreationFailed = 1,
        TapFormatUnavailable = 2,
        AudioFileCreationFailed = 3,
        AggregateCreationFailed = 4,
        IoProcFailed = 5,
        ConverterUnavailable = 6,
        AlreadyCapturing = 7,
        NotCapturing = 8,
    };

    // The sound server could not be reached: the one case the meeting feature answers with its own
    // explanation.
    static Error tapCreationFailed(int status);
    static Error tapFormatUnavailable(int status);
    static Error audioFileCreationFailed(const std::string& message);
    static Error aggregateCreationFailed(int status);
    // The streams playing at the start could not be set up.
    static Error ioProcFailed(int status);
    static Error converterUnavailable();
    static Error alreadyCapturing();
    static Error notCapturing();
};

} // namespace talvora
