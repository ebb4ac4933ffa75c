#include "Transcription/LocalModelCatalog.h"

namespace talvora {

const std::vector<LocalModel>& LocalModelCatalog::whisperModels() {
    static const std::vector<LocalModel> models{
        {TranscriptionEngineID::Whisper, "openai_whisper-base", "Smallest download", "Whisper Base",
         "Quick and light, but rough on accents, names and anything noisy.", 145'000'000, false, true, 0.6, 5,
         2, std::nullopt},
        {TranscriptionEngineID::Whisper, "openai_whisper-small", "Balanced", "Whisper Small",
         "Good enough for everyday dictation, in almost any language.", 483'000'000, false, true, 1.0, 4, 3,
         std::nullopt},
        {TranscriptionEngineID::Whisper, "openai_whisper-large-v3-v20240930_turbo", "Most accurate",
         "Whisper Large v3 Turbo", "Worth the wait for strong accents, hard audio and Indic languages.",
         1'600'000'000, true, false, 0.0, 2, 5, std::nullopt},
    };
    return models;
}

const std::vector<LocalModel>& LocalModelCatalog::parakeetModels() {
    static const std::vector<LocalModel> models{
        {TranscriptionEngineID::Parakeet, "v3", "Fastest", "Parakeet TDT v3",
         "Keeps up while you talk, with a live preview. European languages, Japanese and Chinese only.",
         483'000'000, true, true, 0.3, 5, 4, std::string("parakeet-tdt-0.6b-v3")},
    };
    return models;
}

const std::vector<LocalModel>& LocalModelCatalog::allModels() {
    static const std::vector<LocalModel> models = [] {
        std::vector<LocalModel> all = whisperModels();
        all.insert(all.end(), parakeetModels().begin(), parakeetModels().end());
        return all;
    }();
    return models;
}

const std::unordered_set<std::string>& LocalModelCatalog::whisperLanguages() {
    static const std::unordered_set<std::string> codes{
        "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt",  "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
        "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro",  "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
        "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv",  "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
        "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",  "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
        "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi",  "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
        "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su"};
    return codes;
}

const std::unordered_set<std::string>& LocalModelCatalog::parakeetLanguages() {
    static const std::unordered_set<std::string> codes{"bg", "hr", "cs", "da", "nl", "en", "et", "fi", "fr",
                                                       "de", "el", "hu", "it", "lv", "lt", "mt", "pl", "pt",
                                                       "ro", "sk", "sl", "es", "sv", "ru", "uk", "ja", "zh"};
    return codes;
}

const std::unordered_set<std::string>& LocalModelCatalog::languages(TranscriptionEngineID engine) {
    static const std::unordered_set<std::string> none;
    switch (engine) {
    case TranscriptionEngineID::Whisper: return whisperLanguages();
    case TranscriptionEngineID::Parakeet: return parakeetLanguages();
    case TranscriptionEngineID::AppleSpeech: return none;
    }
    return none;
}

std::optional<LocalModel> LocalModelCatalog::model(TranscriptionEngineID engine, std::string_view variant) {
    for (const auto& entry : allModels())
        if (entry.engine == engine && entry.variant == variant) return entry;
    return std::nullopt;
}

} // namespace talvora
