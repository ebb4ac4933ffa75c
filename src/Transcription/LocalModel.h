#pragma once

#include "Transcription/TranscriptionEngine.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace talvora {

// One downloadable speech model as the model picker shows it and the engines and the installed check
// use it.
struct LocalModel {
    TranscriptionEngineID engine = TranscriptionEngineID::Whisper;
    // Stored in the settings and handed to the engine; for Whisper also the folder name in the model
    // repository.
    std::string variant;
    std::string personaTitle;
    std::string displayName;
    std::string summary;
    // Expected size on disk once downloaded; the installed check compares against it.
    std::int64_t approximateBytes = 0;
    // Descriptive only: nothing filters on it.
    bool requiresAppleSilicon = false;
    bool supportsStreaming = false;
    // Seconds between two live previews (0 where streaming is not supported).
    double streamingCadence = 0;
    int speed = 0;    // higher is faster
    int accuracy = 0; // higher is more accurate
    // The folder the download is looked for under when it differs from `variant`.
    std::optional<std::string> installFolderName;

    // Engine raw value, "/", variant ("whisper/openai_whisper-small"); also the key of the model
    // store's preparation map.
    std::string id() const;
    // The folder name the installed model is looked for under.
    const std::string& folderName() const { return installFolderName ? *installFolderName : variant; }

    bool operator==(const LocalModel&) const = default;
};

} // namespace talvora

template <> struct std::hash<talvora::LocalModel> {
    std::size_t operator()(const talvora::LocalModel& model) const noexcept;
};
