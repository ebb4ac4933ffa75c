#include "Meetings/SystemAudioCaptureError.h"

namespace talvora {

Error SystemAudioCaptureError::tapCreationFailed(int status) {
    return Error(kDomain, TapCreationFailed,
                 "Could not start system-audio capture (status " + std::to_string(status) +
                     "). Check that the sound server (PulseAudio or PipeWire) is running.");
}

Error SystemAudioCaptureError::tapFormatUnavailable(int status) {
    return Error(kDomain, TapFormatUnavailable,
                 "Could not read the system-audio tap format (status " + std::to_string(status) + ").");
}

Error SystemAudioCaptureError::audioFileCreationFailed(const std::string& message) {
    return Error(kDomain, AudioFileCreationFailed,
                 "Could not open the system-audio file for writing: " + message);
}

Error SystemAudioCaptureError::aggregateCreationFailed(int status) {
    return Error(kDomain, AggregateCreationFailed,
                 "Could not create the system-audio aggregate device (status " + std::to_string(status) +
                     ").");
}

Error SystemAudioCaptureError::ioProcFailed(int status) {
    return Error(kDomain, IoProcFailed,
                 "Could not start the system-audio streams (status " + std::to_string(status) + ").");
}

Error SystemAudioCaptureError::converterUnavailable() {
    return Error(kDomain, ConverterUnavailable, "Could not create the system-audio format converter.");
}

Error SystemAudioCaptureError::alreadyCapturing() {
    return Error(kDomain, AlreadyCapturing, "System-audio capture is already running.");
}

Error SystemAudioCaptureError::notCapturing() {
    return Error(kDomain, NotCapturing, "System-audio capture is not running.");
}

} // namespace talvora
