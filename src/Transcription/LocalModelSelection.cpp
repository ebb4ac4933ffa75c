#include "Transcription/LocalModelSelection.h"

#include "Transcription/LocalModelCatalog.h"

namespace talvora {

std::string LocalModelSelection::key(TranscriptionEngineID engine) {
    return std::string(rawValue(engine)) + "_model_variant";
}

std::string LocalModelSelection::defaultVariant(TranscriptionEngineID engine) {
    switch (engine) {
    case TranscriptionEngineID::Whisper: return "openai_whisper-small";
    case TranscriptionEngineID::Parakeet: return "v3";
    case TranscriptionEngineID::AppleSpeech: return "";
    }
    return "";
}

std::string LocalModelSelection::selectedVariant(TranscriptionEngineID engine,
                                                 const SettingsStore& defaults) {
    if (auto stored = defaults.stringValue(key(engine)); stored && LocalModelCatalog::model(engine, *stored))
        return *stored;
    return defaultVariant(engine);
}

} // namespace talvora
