#pragma once

#include "foundation/Error.h"

#include <string>

namespace talvora {

// The recorder's errors, each with its user-facing description.
struct AudioRecorderError {
    static constexpr const char* kDomain = "AudioRecorderError";
    enum Code {
        InvalidInputFormat = 1,
        FailedToCreateCaptureInput = 2,
        FailedToStartCaptureSession = 3,
        FailedToBeginFileRecording = 4,
        MissingInputDevice = 5,
        NoAudioBuffersReceived = 6,
        MicrophoneStopped = 7,      // a recording that ran lost its microphone
        MicrophoneDisconnected = 8, // ... because the microphone was unplugged
    };

    static Error invalidInputFormat(const std::string& message);
    static Error failedToCreateCaptureInput(const std::string& message);
    static Error failedToStartCaptureSession(const std::string& message);
    static Error failedToBeginFileRecording(const std::string& message);
    static Error missingInputDevice();
    static Error noAudioBuffersReceived();
    static Error microphoneStopped(const std::string& message);
    // `deviceName`: the microphone's name as the device list shows it (may be empty).
    static Error microphoneDisconnected(const std::string& deviceName);
    // A recording that ran and then lost its microphone, for whatever reason.
    static bool stoppedWhileRecording(const Error& error) {
        return error.domain == kDomain && (error.code == MicrophoneStopped || error.code == MicrophoneDisconnected);
    }
};

} // namespace talvora
