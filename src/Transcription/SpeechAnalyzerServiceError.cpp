#include "Transcription/SpeechAnalyzerServiceError.h"

namespace talvora {

Error SpeechAnalyzerServiceError::unsupportedLocale(const std::string& preference) {
    return Error(kDomain, UnsupportedLocale,
                 "The language \"" + preference + "\" is not supported by the on-device speech model.");
}

Error SpeechAnalyzerServiceError::transcriberUnavailable() {
    return Error(kDomain, TranscriberUnavailable,
                 "On-device transcription is not available on this computer: the speech recogniser or its "
                 "models are missing.");
}

Error SpeechAnalyzerServiceError::noCompatibleAudioFormat() {
    return Error(kDomain, NoCompatibleAudioFormat,
                 "No compatible audio format is available for on-device transcription.");
}

Error SpeechAnalyzerServiceError::audioBufferCreationFailed() {
    return Error(kDomain, AudioBufferCreationFailed,
                 "Could not prepare audio buffers for on-device transcription.");
}

Error SpeechAnalyzerServiceError::noAudioSamples() {
    return Error(kDomain, NoAudioSamples, "No audio samples reached the on-device transcriber.");
}

Error SpeechAnalyzerServiceError::resultStreamTimedOut() {
    return Error(kDomain, ResultStreamTimedOut, "On-device transcription did not finish returning results.");
}

Error SpeechAnalyzerServiceError::sessionNotStarted() {
    return Error(kDomain, SessionNotStarted, "The on-device transcription session was never started.");
}

Error SpeechAnalyzerServiceError::setupTimedOut() {
    return Error(kDomain, SetupTimedOut, "On-device transcription did not get ready in time.");
}

} // namespace talvora
