#pragma once

#include "Transcription/LocalModel.h"
#include "Transcription/TranscriptionEngine.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace talvora {

// The built-in list of downloadable speech models and the languages each engine can transcribe.
// Constant data, safe to read from any thread.
struct LocalModelCatalog {
    // Whisper Base, Whisper Small (the default), Whisper Large v3 Turbo.
    static const std::vector<LocalModel>& whisperModels();
    // Parakeet TDT v3 (the default Parakeet variant).
    static const std::vector<LocalModel>& parakeetModels();
    // The whole catalogue in its walking order: the Whisper models, then the Parakeet ones.
    static const std::vector<LocalModel>& allModels();

    // Lower-case language codes (99 for Whisper: the tokenizer's table without Cantonese; 27 for Parakeet).
    static const std::unordered_set<std::string>& whisperLanguages();
    static const std::unordered_set<std::string>& parakeetLanguages();
    // The set of an engine; empty for the speech analyser, whose languages are the platform's locales.
    static const std::unordered_set<std::string>& languages(TranscriptionEngineID engine);

    // The entry of `engine` whose variant is exactly `variant` (case-sensitive, untrimmed).
    static std::optional<LocalModel> model(TranscriptionEngineID engine, std::string_view variant);
};

} // namespace talvora
