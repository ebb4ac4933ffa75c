#include "Transcription/TranscriptionEngine.h"

#include "foundation/Text.h"

namespace talvora {

std::string_view rawValue(TranscriptionEngineID id) {
    switch (id) {
    case TranscriptionEngineID::AppleSpeech: return "appleSpeech";
    case TranscriptionEngineID::Whisper: return "whisper";
    case TranscriptionEngineID::Parakeet: return "parakeet";
    }
    return "appleSpeech";
}

std::string_view displayName(TranscriptionEngineID id) {
    switch (id) {
    case TranscriptionEngineID::AppleSpeech: return "System Speech";
    case TranscriptionEngineID::Whisper: return "Whisper";
    case TranscriptionEngineID::Parakeet: return "Parakeet";
    }
    return "System Speech";
}

std::optional<TranscriptionEngineID> transcriptionEngineIDFromRaw(std::string_view raw) {
    for (auto id : kTranscriptionEngineIDs)
        if (rawValue(id) == raw) return id;
    return std::nullopt;
}

bool runsOnThisComputer(TranscriptionEngineID id) { return id != TranscriptionEngineID::Parakeet; }

std::string_view rawValue(ModelPreparationProgress::Phase phase) {
    using P = ModelPreparationProgress::Phase;
    switch (phase) {
    case P::PreparingDownload: return "preparingDownload";
    case P::Downloading: return "downloading";
    case P::Validating: return "validating";
    case P::Loading: return "loading";
    case P::Ready: return "ready";
    case P::Failed: return "failed";
    }
    return "failed";
}

Error TranscriptionEngineError::engineUnavailable(TranscriptionEngineID engine) {
    return Error(kDomain, EngineUnavailable,
                 std::string(displayName(engine)) + " is not available on this computer.");
}

Error TranscriptionEngineError::modelNotInstalled(TranscriptionEngineID engine) {
    return Error(kDomain, ModelNotInstalled,
                 "The " + std::string(displayName(engine)) + " model has not been downloaded yet.");
}

Error TranscriptionEngineError::languageNotSupported(TranscriptionEngineID engine,
                                                     const std::string& language) {
    return Error(kDomain, LanguageNotSupported,
                 std::string(displayName(engine)) + " does not support " + language + ".");
}

std::vector<std::string> TranscriptionVocabulary::terms(std::string_view text) {
    std::vector<std::string> out;
    size_t pieceStart = 0;
    auto finish = [&](size_t end) {
        std::string_view piece = text::trimmed(text.substr(pieceStart, end - pieceStart));
        if (!piece.empty()) out.emplace_back(piece);
    };
    for (size_t pos = 0; pos < text.size();) {
        size_t at = pos;
        char32_t c = text::decodeUtf8(text, pos);
        if (c == ',' || text::isNewline(c)) {
            finish(at);
            pieceStart = pos;
        }
    }
    finish(text.size());
    return out;
}

} // namespace talvora
