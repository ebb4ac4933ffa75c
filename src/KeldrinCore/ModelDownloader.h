#pragma once

#include "KeldrinCore/ModelDownloadConfig.h"
#include "KeldrinCore/ModelHubClient.h"
#include "KeldrinCore/ModelInfo.h"
#include "KeldrinCore/ModelState.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora::keldrin {

// Finds a model in a given folder, in the local mirror of a hub repository, or by downloading it. Keeps
// no state: each operation builds its own hub client. Operations block; run them off the main thread.
class ModelDownloader {
public:
    using StateCallback = std::function<void(ModelState)>;

    explicit ModelDownloader(ModelDownloadConfig config);
    ModelDownloader(std::string endpoint, std::string repoName, std::optional<std::string> modelToken,
                    std::string revision, bool useBackgroundSession);
    virtual ~ModelDownloader() = default;

    const ModelDownloadConfig& config() const { return config_; }

    // Mirrors the model's files and returns the repository's mirror folder. With offline mode on, the
    // files are listed first (failing when the hub lists none) and the mirror alone answers; when the hub
    // cannot be reached for the listing, the listing recorded by the last download stands in.
    virtual Result<std::filesystem::path, Error>
    downloadModel(const ModelInfo& modelInfo, std::optional<std::filesystem::path> downloadBase,
                  std::optional<bool> useOfflineMode) const;
    virtual std::filesystem::path localRepoLocation(std::optional<std::filesystem::path> downloadBase) const;
    // The model file: from the given folder, else the mirror, else the hub (when allowed). A mirror that
    // lacks the model is a miss; a damaged mirror is reported as such.
    virtual Result<std::filesystem::path, Error>
    resolveModel(const std::string& name, const ModelInfo& modelInfo,
                 std::optional<std::filesystem::path> modelFolder,
                 std::optional<std::filesystem::path> downloadBase, bool download,
                 const StateCallback& modelStateCallback) const;
    virtual Result<std::string, Error> resolveModelPath(const std::string& name, const ModelInfo& modelInfo,
                                                        std::optional<std::filesystem::path> modelFolder,
                                                        std::optional<std::filesystem::path> downloadBase,
                                                        bool download,
                                                        const StateCallback& modelStateCallback) const;
    // The mirror folder once every pattern's fixed folder is present there (downloading when needed).
    virtual Result<std::filesystem::path, Error>
    resolveRepo(const std::vector<std::string>& patterns, std::optional<std::filesystem::path> downloadBase,
                bool download, const ProgressHandler& progressCallback) const;
    virtual Result<std::vector<std::string>, Error>
    fetchFilenames(const std::vector<std::string>& matching,
                   std::optional<std::filesystem::path> downloadBase) const;
    virtual std::optional<std::filesystem::path> modelURLIfExists(const std::filesystem::path& folder,
                                                                  const std::string& name) const;

protected:
    // The settings of every hub client this downloader builds; a subclass may adjust them.
    virtual ModelHubClient::Settings clientSettings(std::optional<std::filesystem::path> downloadBase,
                                                    std::optional<bool> offlineMode) const;

private:
    std::optional<std::filesystem::path>
    resolvedBase(std::optional<std::filesystem::path> downloadBase) const;
    bool patternsExistLocally(const std::vector<std::string>& patterns,
                              const std::filesystem::path& folder) const;

    ModelDownloadConfig config_;
};

} // namespace talvora::keldrin
