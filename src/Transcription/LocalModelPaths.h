#pragma once

#include "Transcription/TranscriptionEngine.h"
#include "foundation/Error.h"
#include "foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace talvora {

// Where downloaded speech models live: "<data home>/Talvora/Models/<engine raw value>/...", always under
// the fixed name "Talvora" (the development build shares the models). Each engine folder carries the
// marker ".talvora-artifact-generation"; a folder marked with another generation is emptied once.
//
// A value type: every operation works on the file system synchronously and may run on any thread.
class LocalModelPaths {
public:
    static constexpr const char* kArtifactGeneration = "1";
    static constexpr const char* kMarkerFileName = ".talvora-artifact-generation";
    // How deep below an engine folder the downloaders' folders are searched.
    static constexpr int kSearchDepthLimit = 6;
    // A model counts as installed once its folder holds this share of the catalogue's size.
    static constexpr double kInstalledShare = 0.7;

    // `dataHome` is the user's data home ($XDG_DATA_HOME or ~/.local/share).
    explicit LocalModelPaths(std::filesystem::path dataHome);

    // "<data home>/Talvora/Models" (not created here). Fails only when the data home is unknown.
    Result<std::filesystem::path, Error> modelsRoot() const;
    // The engine folder, created with any missing parents; the generation check runs on every call.
    Result<std::filesystem::path, Error> modelDirectory(TranscriptionEngineID engine) const;
    // The non-empty folder named after the model (its install folder name, else the variant, ignoring
    // letter case) at most depthLimit + 1 levels below the engine folder; hidden folders and symbolic
    // links are not searched.
    std::optional<std::filesystem::path> modelFolder(TranscriptionEngineID engine, std::string_view variant,
                                                     int depthLimit = kSearchDepthLimit) const;
    // Found, and (for a catalogue model) at least 70% of its expected size on disk.
    bool isInstalled(TranscriptionEngineID engine, std::string_view variant) const;
    // The allocated size of every downloaded file below the models root; 0 when there is none.
    std::int64_t diskUsageBytes() const;

    // The allocated size of every regular file below `folder` (hidden ones included, links not followed)
    // but the generation markers.
    static std::int64_t directorySize(const std::filesystem::path& folder);
    // The installed rule on sizes: allocated >= 70% of the expected size.
    static bool meetsInstalledSize(std::int64_t allocatedBytes, std::int64_t approximateBytes);

private:
    void applyGenerationCheck(const std::filesystem::path& engineFolder) const;

    std::filesystem::path dataHome_;
};

// File-system failures of the model store, with the system's reason.
struct LocalModelFileError {
    static constexpr const char* kDomain = "LocalModelFileError";
    static Error make(std::string_view action, const std::filesystem::path& path, std::error_code code);
};

} // namespace talvora
