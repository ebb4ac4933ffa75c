#pragma once

#include "foundation/Error.h"

#include <optional>
#include <string>

namespace talvora::murmant {

// The Whisper engine's error: which stage failed and its message. It crosses boundaries as a foundation
// Error (domain "WhisperError", code = the case); its description is the message.
class WhisperError {
public:
    enum class Case {
        tokenizerUnavailable,
        modelsUnavailable,
        audioProcessingFailed,
        decodingLogitsFailed,
        segmentingFailed,
        loadAudioFailed,
        prepareDecoderInputsFailed,
        transcriptionFailed,
        decodingFailed,
        microphoneUnavailable,
        initializationError,
    };
    static constexpr const char* kDomain = "WhisperError";

    WhisperError(Case errorCase, std::string message) : case_(errorCase), message_(std::move(message)) {}

    static WhisperError tokenizerUnavailable(std::string message = "Tokenizer is unavailable") {
        return {Case::tokenizerUnavailable, std::move(message)};
    }
    static WhisperError modelsUnavailable(std::string message = "Models are unavailable") {
        return {Case::modelsUnavailable, std::move(message)};
    }
    static WhisperError audioProcessingFailed(std::string message) {
        return {Case::audioProcessingFailed, std::move(message)};
    }
    static WhisperError decodingLogitsFailed(std::string message) {
        return {Case::decodingLogitsFailed, std::move(message)};
    }
    static WhisperError segmentingFailed(std::string message) {
        return {Case::segmentingFailed, std::move(message)};
    }
    static WhisperError loadAudioFailed(std::string message) {
        return {Case::loadAudioFailed, std::move(message)};
    }
    static WhisperError prepareDecoderInputsFailed(std::string message) {
        return {Case::prepareDecoderInputsFailed, std::move(message)};
    }
    static WhisperError transcriptionFailed(std::string message) {
        return {Case::transcriptionFailed, std::move(message)};
    }
    static WhisperError decodingFailed(std::string message) {
        return {Case::decodingFailed, std::move(message)};
    }
    static WhisperError microphoneUnavailable(std::string message) {
        return {Case::microphoneUnavailable, std::move(message)};
    }
    static WhisperError initializationError(std::string message) {
        return {Case::initializationError, std::move(message)};
    }

    Case errorCase() const { return case_; }
    const std::string& message() const { return message_; }
    // The message; each read also writes it to the engine's log at error level.
    std::string errorDescription() const;

    Error toError() const { return Error(kDomain, static_cast<int>(case_), message_); }
    operator Error() const { return toError(); }
    // The Whisper error carried by a foundation Error, if it is one.
    static std::optional<WhisperError> from(const Error& error);

    bool operator==(const WhisperError&) const = default;

private:
    Case case_;
    std::string message_;
};

} // namespace talvora::murmant
