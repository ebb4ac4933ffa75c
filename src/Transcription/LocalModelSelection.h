#pragma once

#include "Transcription/TranscriptionEngine.h"
#include "foundation/SettingsStore.h"

#include <string>

namespace talvora {

// The model variant chosen per engine, stored in the user defaults under "<engine raw value>_model_variant".
struct LocalModelSelection {
    static std::string key(TranscriptionEngineID engine);
    // "openai_whisper-small" for Whisper, "v3" for Parakeet, empty for the speech analyser.
    static std::string defaultVariant(TranscriptionEngineID engine);
    // The stored variant when the catalogue lists it for this engine; otherwise the default.
    static std::string selectedVariant(TranscriptionEngineID engine, const SettingsStore& defaults);
};

} // namespace talvora
