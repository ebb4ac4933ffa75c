#pragma once

#include "foundation/Error.h"

#include <string>

namespace talvora {

// The errors of all on-device speech-analyser code, one user sentence each.
struct SpeechAnalyzerServiceError {
    static constexpr const char* kDomain = "SpeechAnalyzerServiceError";
    enum Code {
        UnsupportedLocale = 1,
        TranscriberUnavailable = 2,
        NoCompatibleAudioFormat = 3,
        AudioBufferCreationFailed = 4,
        NoAudioSamples = 5,
        ResultStreamTimedOut = 6,
        SessionNotStarted = 7,
        // The analyser did not get ready (model assets, start-up or opening the audio) in time.
        SetupTimedOut = 8,
    };

    // `preference` is the trimmed language preference as the user wrote it.
    static Error unsupportedLocale(const std::string& preference);
    static Error transcriberUnavailable();
    static Error noCompatibleAudioFormat();
    static Error audioBufferCreationFailed();
    static Error noAudioSamples();
    static Error resultStreamTimedOut();
    static Error sessionNotStarted();
    static Error setupTimedOut();

    static bool is(const Error& error, Code code) { return error.is(kDomain, code); }
};

} // namespace talvora
