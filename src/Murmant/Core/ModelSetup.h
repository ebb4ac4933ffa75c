#pragma once

#include "Murmant/Core/ModelPreparationStep.h"
#include "Murmant/Core/ModelSupportConfig.h"

#include "KeldrinCore/ModelHubClient.h"
#include "KeldrinCore/Progress.h"

#include "platform/ml/WhisperCheckpointConverter.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora::murmant {

// Which Whisper variant suits this machine, and fetching a variant's compiled models from the model hub
// into the local mirror (<download base>/models/<organisation>/<name>/<variant folder>).
//
// Without a network (none detected, or the hub cannot be reached for the listing) a variant that was
// downloaded completely before is taken from the mirror. Everything here blocks: call it off the main
// thread.
struct ModelSetup {
    static constexpr const char* defaultModelRepo = "keldrinlabs/murmant-coreml";
    static constexpr const char* modelRevision = "main";

    // The hub base URL: the environment's override (ModelHubClient::kEndpointVariable) when set, else
    // Constants::defaultRemoteEndpoint. Use it when the configuration names no endpoint.
    static std::string defaultEndpoint();
    // The machine's hardware model string.
    static std::string deviceName();

    // From the built-in configuration.
    static ModelSupport recommendedModels();
    static ModelSupport recommendedRemoteModels(const std::string& repo,
                                                const std::optional<std::filesystem::path>& downloadBase,
                                                const std::optional<std::string>& token,
                                                const std::string& remoteConfigName,
                                                const std::string& endpoint);
    // The repository's model-support configuration; the built-in one whenever it cannot be had.
    static ModelSupportConfig
    fetchModelSupportConfig(const std::string& repo, const std::optional<std::filesystem::path>& downloadBase,
                            const std::optional<std::string>& token, const std::string& remoteConfigName,
                            const std::string& endpoint);
    // The supported variant names matching any of the patterns, formatted as variant folder names.
    static Result<std::vector<std::string>, Error>
    fetchAvailableModels(const std::string& repo, const std::vector<std::string>& matching,
                         const std::optional<std::filesystem::path>& downloadBase,
                         const std::optional<std::string>& token, const std::string& remoteConfigName,
                         const std::string& endpoint);

    using ProgressCallback = std::function<void(const keldrin::Progress&)>;
    // Mirrors the one repository folder whose name ends with the variant and returns it.
    static Result<std::filesystem::path, Error>
    download(const std::string& variant, const std::optional<std::filesystem::path>& downloadBase,
             bool useBackgroundSession, const std::string& repo, const std::optional<std::string>& token,
             const std::string& endpoint, const ProgressCallback& progressCallback = nullptr,
             std::stop_token stop = {});

    // The pipeline's model folder: the given folder as it is; nothing when download is off; otherwise the
    // downloaded variant folder (the recommended variant when none is named). With no repository named, a
    // variant that has a standard checkpoint (Constants::standardCheckpointRepository) is made from it
    // (prepareStandardCheckpoint); a named repository is mirrored as it is. A failure to find the model
    // is WhisperError.modelsUnavailable ("Model not found. ..."); a network failure, a damaged mirror or
    // download, a file-system failure and cancellation come through unchanged.
    static Result<std::optional<std::filesystem::path>, Error> setupModels(
        const std::optional<std::string>& model, const std::optional<std::filesystem::path>& downloadBase,
        const std::optional<std::string>& modelRepo, const std::optional<std::string>& modelToken,
        const std::optional<std::string>& modelFolder, bool download, const std::string& remoteConfigName,
        const std::string& endpoint, bool useBackgroundDownloadSession, std::stop_token stop = {},
        const ModelPreparationCallback& progress = nullptr);

    // The file in a converted variant folder that names the checkpoint it was made from.
    static constexpr const char* kSourceRecordFile = "source.json";
    struct ConvertedSource {
        std::string repository;
        std::string revision; // the commit
    };
    // The source recorded in a complete converted folder; nothing for any other folder.
    static std::optional<ConvertedSource> convertedSource(const std::filesystem::path& variantFolder);

    // The variant folder below the mirror of the default repository
    // (<download base>/models/keldrinlabs/murmant-coreml/<variant folder>), made from the standard
    // checkpoint `sourceRepo`. The hub names the checkpoint's current commit; a converted folder that
    // records it is used as it is. Otherwise the checkpoint files are mirrored (<download base>/models/
    // <sourceRepo>, resumed and checked by the hub client), converted into a hidden staging folder beside
    // the final one, checked by loading, and swapped in whole; the checkpoint's weights file is then
    // deleted (the converted folder holds the same weights). Without a network (or with the hub out of
    // reach) a converted folder is used as it is. Progress: downloading, then converting, by fraction.
    // `convert` stands in for WhisperCheckpointConverter::convert when given.
    using CheckpointConversion = std::function<Result<void, Error>(
        const std::filesystem::path& checkpoint, const std::filesystem::path& destination,
        const WhisperCheckpointConversion& options)>;
    static Result<std::filesystem::path, Error>
    prepareStandardCheckpoint(const std::string& variantFolder, const std::string& sourceRepo,
                              const std::optional<std::filesystem::path>& downloadBase,
                              const std::optional<std::string>& token, const std::string& endpoint,
                              const ModelPreparationCallback& progress = nullptr, std::stop_token stop = {},
                              const CheckpointConversion& convert = nullptr);
};

} // namespace talvora::murmant
