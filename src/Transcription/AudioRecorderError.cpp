#include "Transcription/AudioRecorderError.h"

namespace talvora {

Error AudioRecorderError::invalidInputFormat(const std::string& message) {
    return Error(kDomain, InvalidInputFormat, "Invalid input format: " + message);
}

Error AudioRecorderError::failedToCreateCaptureInput(const std::string& message) {
    return Error(kDomain, FailedToCreateCaptureInput, "Could not open the selected microphone: " + message);
}

Error AudioRecorderError::failedToStartCaptureSession(const std::string& message) {
    return Error(kDomain, FailedToStartCaptureSession, "Could not start the capture session: " + message);
}

Error AudioRecorderError::failedToBeginFileRecording(const std::string& message) {
    return Error(kDomain, FailedToBeginFileRecording, "Could not begin recording audio: " + message);
}

Error AudioRecorderError::missingInputDevice() {
    return Error(kDomain, MissingInputDevice, "No audio input device available.");
}

Error AudioRecorderError::noAudioBuffersReceived() {
    return Error(kDomain, NoAudioBuffersReceived,
                 "No audio buffers were received from the selected microphone.");
}

Error AudioRecorderError::microphoneStopped(const std::string& message) {
    return Error(kDomain, MicrophoneStopped, "The microphone stopped: " + message);
}

Error AudioRecorderError::microphoneDisconnected(const std::string& deviceName) {
    return Error(kDomain, MicrophoneDisconnected,
                 deviceName.empty() ? std::string("The microphone was disconnected.")
                                    : "The microphone \u201C" + deviceName + "\u201D was disconnected.");
}

} // namespace talvora
