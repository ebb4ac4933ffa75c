#include "KeldrinCore/ModelDownloader.h"

#include "KeldrinCore/HubClientError.h"
#include "KeldrinCore/Logging.h"
#include "KeldrinCore/ModelDownloaderError.h"
#include "KeldrinCore/ModelUtilities.h"

namespace talvora::keldrin {

namespace fs = std::filesystem;

namespace {

// Failures that only say the model is not (completely) in the mirror.
bool isMirrorMiss(const Error& error) {
    return !(HubClientError::is(error, HubClientError::MirrorDamaged) ||
             HubClientError::is(error, HubClientError::FileSystemError) || error.isCancellation());
}

} // namespace

ModelDownloader::ModelDownloader(ModelDownloadConfig config) : config_(std::move(config)) {}

ModelDownloader::ModelDownloader(std::string endpoint, std::string repoName,
                                 std::optional<std::string> modelToken, std::string revision,
                                 bool useBackgroundSession)
    : ModelDownloader(ModelDownloadConfig{std::nullopt, std::move(repoName), std::move(modelToken),
                                          std::nullopt, useBackgroundSession, std::move(endpoint),
                                          std::move(revision)}) {}

std::optional<fs::path> ModelDownloader::resolvedBase(std::optional<fs::path> downloadBase) const {
    if (downloadBase) return downloadBase;
    if (config_.downloadBase) return fs::path(*config_.downloadBase);
    return std::nullopt;
}

ModelHubClient::Settings ModelDownloader::clientSettings(std::optional<fs::path> downloadBase,
                                                         std::optional<bool> offlineMode) const {
    ModelHubClient::Settings settings;
    settings.downloadBase = std::move(downloadBase);
    settings.token = config_.modelToken;
    settings.endpoint = config_.endpoint;
    settings.useBackgroundSession = config_.useBackgroundSession;
    settings.offlineMode = offlineMode;
    return settings;
}

Result<fs::path, Error> ModelDownloader::downloadModel(const ModelInfo& modelInfo,
                                                       std::optional<fs::path> downloadBase,
                                                       std::optional<bool> useOfflineMode) const {
    std::string pattern = modelInfo.downloadPattern();
    ModelHubClient client(clientSettings(resolvedBase(downloadBase), useOfflineMode));
    Repo repo{config_.modelRepo, RepoType::models};
    bool offline = useOfflineMode.value_or(false);
    if (offline) {
        Logging::debug("[ModelDownloader] Searching for models matching \"" + pattern + "\" in " +
                       repo.description());
        auto names = client.getFilenames(repo, config_.revision, {pattern});
        if (!names && HubClientError::is(names.error(), HubClientError::NetworkError)) {
            // Without a network the listing of the last download tells what the mirror must hold.
            names = client.localFilenames(repo, config_.revision, {pattern});
        }
        if (!names) return fail(names.error());
        if (names->empty()) {
            return fail(ModelDownloaderError::modelUnavailable("No models found matching \"" + pattern +
                                                               "\" in " + config_.modelRepo));
        }
        Logging::debug("[ModelDownloader] Downloading model " + pattern + " with offline mode: true");
    } else {
        Logging::debug("[ModelDownloader] Downloading model " + pattern + " with offline mode: false");
    }
    return client.snapshot(repo, config_.revision, {pattern}, nullptr);
}

fs::path ModelDownloader::localRepoLocation(std::optional<fs::path> downloadBase) const {
    ModelHubClient client(clientSettings(resolvedBase(downloadBase), std::nullopt));
    return client.localRepoLocation(Repo{config_.modelRepo, RepoType::models});
}

std::optional<fs::path> ModelDownloader::modelURLIfExists(const fs::path& folder,
                                                          const std::string& name) const {
    fs::path url = ModelUtilities::detectModelURL(folder, name);
    std::error_code ec;
    if (fs::exists(url, ec)) return url;
    return std::nullopt;
}

Result<fs::path, Error> ModelDownloader::resolveModel(const std::string& name, const ModelInfo& modelInfo,
                                                      std::optional<fs::path> modelFolder,
                                                      std::optional<fs::path> downloadBase, bool download,
                                                      const StateCallback& modelStateCallback) const {
    auto report = [&](ModelState state) {
        if (modelStateCallback) modelStateCallback(state);
    };
    std::optional<fs::path> givenFolder = modelFolder;
    if (!givenFolder && config_.modelFolder) givenFolder = fs::path(*config_.modelFolder);
    if (givenFolder) {
        if (auto url = modelURLIfExists(modelInfo.modelURL(*givenFolder), name)) {
            Logging::debug("[ModelDownloader] Found " + name + " in model folder");
            return *url;
        }
    }

    auto base = resolvedBase(downloadBase);
    auto mirrored = downloadModel(modelInfo, base, true);
    if (mirrored) {
        if (auto url = modelURLIfExists(modelInfo.modelURL(*mirrored), name)) {
            Logging::debug("[ModelDownloader] Found existing " + name + " in cache");
            report(ModelState::downloaded);
            return *url;
        }
    } else if (!isMirrorMiss(mirrored.error())) {
        return fail(mirrored.error());
    }

    if (!download) {
        return fail(
            ModelDownloaderError::modelUnavailable("No model found for " + name + " (download disabled)"));
    }
    report(ModelState::downloading);
    auto downloaded = downloadModel(modelInfo, base, std::nullopt);
    if (!downloaded) return fail(downloaded.error());
    auto url = modelURLIfExists(modelInfo.modelURL(*downloaded), name);
    if (!url) return fail(ModelDownloaderError::modelUnavailable("No model found for " + name));
    Logging::debug("[ModelDownloader] Downloaded " + name);
    report(ModelState::downloaded);
    return *url;
}

Result<std::string, Error>
ModelDownloader::resolveModelPath(const std::string& name, const ModelInfo& modelInfo,
                                  std::optional<fs::path> modelFolder, std::optional<fs::path> downloadBase,
                                  bool download, const StateCallback& modelStateCallback) const {
    auto url = resolveModel(name, modelInfo, std::move(modelFolder), std::move(downloadBase), download,
                            modelStateCallback);
    if (!url) return fail(url.error());
    return url->string();
}

bool ModelDownloader::patternsExistLocally(const std::vector<std::string>& patterns,
                                           const fs::path& folder) const {
    for (const auto& pattern : patterns) {
        std::vector<std::string> fixed;
        size_t start = 0;
        bool wildcard = false;
        while (start <= pattern.size() && !wildcard) {
            size_t end = pattern.find('/', start);
            if (end == std::string::npos) end = pattern.size();
            std::string piece = pattern.substr(start, end - start);
            if (!piece.empty()) {
                if (piece.find('*') != std::string::npos) {
                    wildcard = true;
                } else {
                    fixed.push_back(piece);
                }
            }
            start = end + 1;
        }
        if (fixed.empty()) return false;
        fs::path path = folder;
        for (const auto& piece : fixed) path /= piece;
        std::error_code ec;
        fs::directory_iterator it(path, ec);
        if (ec || it == fs::directory_iterator()) return false;
    }
    return true;
}

Result<fs::path, Error> ModelDownloader::resolveRepo(const std::vector<std::string>& patterns,
                                                     std::optional<fs::path> downloadBase, bool download,
                                                     const ProgressHandler& progressCallback) const {
    auto base = resolvedBase(downloadBase);
    fs::path mirror = localRepoLocation(base);
    if (patternsExistLocally(patterns, mirror)) {
        Logging::debug("[ModelDownloader] All models found in local cache at " + mirror.string());
        return mirror;
    }
    if (!download) {
        return fail(ModelDownloaderError::modelUnavailable(
            "No local models found for repo '" + config_.modelRepo + "' and download is disabled."));
    }
    ModelHubClient client(clientSettings(base, std::nullopt));
    Logging::info("[ModelDownloader] Downloading " + std::to_string(patterns.size()) + " model(s) from " +
                  config_.modelRepo + "...");
    auto folder = client.snapshot(Repo{config_.modelRepo, RepoType::models}, config_.revision, patterns,
                                  [&](const Progress& progress) {
                                      if (progressCallback) progressCallback(progress);
                                  });
    if (!folder) return fail(folder.error());
    Logging::info("[ModelDownloader] Download complete: " + folder->string());
    return *folder;
}

Result<std::vector<std::string>, Error>
ModelDownloader::fetchFilenames(const std::vector<std::string>& matching,
                                std::optional<fs::path> downloadBase) const {
    ModelHubClient client(clientSettings(resolvedBase(downloadBase), std::nullopt));
    return client.getFilenames(Repo{config_.modelRepo, RepoType::models}, config_.revision, matching);
}

} // namespace talvora::keldrin
