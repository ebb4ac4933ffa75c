#include "Murmant/Core/ModelSetup.h"

#include "Murmant/Core/Constants.h"
#include "Murmant/Core/WhisperError.h"
#include "Murmant/Utilities/ModelUtilities.h"

#include "KeldrinCore/FoundationHelpers.h"
#include "KeldrinCore/HubApiWrapper.h"
#include "KeldrinCore/HubClientError.h"
#include "KeldrinCore/Logging.h"
#include "KeldrinCore/SystemInfo.h"

#include "foundation/Files.h"

#include <cstdio>
#include <cstdlib>
#include <set>

namespace talvora::murmant {

namespace fs = std::filesystem;
using keldrin::HubApiWrapper;
using keldrin::HubClientError;
using keldrin::Logging;
using keldrin::Repo;
using keldrin::RepoType;

namespace {

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

std::string progressDescription(const keldrin::Progress& progress) {
    char text[160];
    std::snprintf(text, sizeof text, "Progress: %lld of %lld files, fractionCompleted: %.4f",
                  static_cast<long long>(progress.completedUnitCount()),
                  static_cast<long long>(progress.totalUnitCount()), progress.fractionCompleted());
    return text;
}

// The distinct first path components of the names (the text before the first "/").
std::set<std::string> topFolders(const std::vector<std::string>& names) {
    std::set<std::string> folders;
    for (const auto& name : names) folders.insert(name.substr(0, name.find('/')));
    return folders;
}

// Failures that mean the model is not there to be had: reported as "Model not found".
bool isNotFound(const Error& error) {
    if (auto whisper = WhisperError::from(error))
        return whisper->errorCase() == WhisperError::Case::modelsUnavailable;
    return HubClientError::is(error, HubClientError::FileNotFound) ||
           HubClientError::is(error, HubClientError::AuthorizationRequired) ||
           HubClientError::is(error, HubClientError::HttpStatusCode) ||
           HubClientError::is(error, HubClientError::OfflineMirrorIncomplete) ||
           HubClientError::is(error, HubClientError::InvalidRequest) ||
           HubClientError::is(error, HubClientError::ResponseError);
}

} // namespace

std::string ModelSetup::defaultEndpoint() {
    const char* variable = std::getenv(keldrin::ModelHubClient::kEndpointVariable);
    if (variable && *variable) return variable;
    return Constants::defaultRemoteEndpoint;
}

std::string ModelSetup::deviceName() { return keldrin::SystemInfo::hwModel(); }

ModelSupport ModelSetup::recommendedModels() {
    std::string device = deviceName();
    Logging::debug("Running on " + device);
    return Constants::fallbackModelSupportConfig().modelSupport(device);
}

ModelSupport ModelSetup::recommendedRemoteModels(const std::string& repo,
                                                 const std::optional<fs::path>& downloadBase,
                                                 const std::optional<std::string>& token,
                                                 const std::string& remoteConfigName,
                                                 const std::string& endpoint) {
    std::string device = deviceName();
    return fetchModelSupportConfig(repo, downloadBase, token, remoteConfigName, endpoint)
        .modelSupport(device);
}

ModelSupportConfig ModelSetup::fetchModelSupportConfig(const std::string& repo,
                                                       const std::optional<fs::path>& downloadBase,
                                                       const std::optional<std::string>& token,
                                                       const std::string& remoteConfigName,
                                                       const std::string& endpoint) {
    HubApiWrapper hub(downloadBase, token, endpoint, false);
    const ModelSupportConfig& fallback = Constants::fallbackModelSupportConfig();
    Logging::debug("Searching for config file matching " + inQuotes(remoteConfigName) + " in " + repo);
    Repo repository{repo, RepoType::models};
    auto failed = [&](const std::string& text) {
        Logging::error("Fetch model support config failed with error: " + text);
        return fallback;
    };
    auto names = hub.getFilenames(repository, modelRevision, {remoteConfigName});
    if (!names) return failed(names.error().message);
    if (names->empty()) {
        Logging::info("No config files found matching " + inQuotes(remoteConfigName) + " in " + repo +
                      ", using fallback");
        return fallback;
    }
    if (names->size() > 1) {
        std::string list = "[";
        for (size_t i = 0; i < names->size(); ++i) list += (i ? ", " : "") + inQuotes((*names)[i]);
        list += "]";
        Logging::info("Multiple config files found (" + std::to_string(names->size()) + "): " + list +
                      ". Using first matching file: " + names->front());
    }
    const std::string& name = names->front();
    auto folder = hub.snapshot(repository, modelRevision, {name}, [](const keldrin::Progress&) {});
    if (!folder) return failed(folder.error().message);
    auto text = files::read(*folder / name, 16u << 20);
    if (!text) return failed(text.error());
    auto config = ModelSupportConfig::decode(*text);
    if (!config) return failed(config.error().message);
    return config.value();
}

Result<std::vector<std::string>, Error>
ModelSetup::fetchAvailableModels(const std::string& repo, const std::vector<std::string>& matching,
                                 const std::optional<fs::path>& downloadBase,
                                 const std::optional<std::string>& token, const std::string& remoteConfigName,
                                 const std::string& endpoint) {
    auto config = fetchModelSupportConfig(repo, downloadBase, token, remoteConfigName, endpoint);
    auto supported = config.modelSupport(deviceName()).supported;
    std::set<std::string> found;
    for (const auto& pattern : matching) {
        for (const auto& name : keldrin::matchingGlob(supported, pattern)) found.insert(name);
    }
    return ModelUtilities::formatModelFiles(std::vector<std::string>(found.begin(), found.end()));
}

Result<fs::path, Error> ModelSetup::download(const std::string& variant,
                                             const std::optional<fs::path>& downloadBase,
                                             bool useBackgroundSession, const std::string& repo,
                                             const std::optional<std::string>& token,
                                             const std::string& endpoint,
                                             const ProgressCallback& progressCallback, std::stop_token stop) {
    HubApiWrapper hub(downloadBase, token, endpoint, useBackgroundSession);
    Repo repository{repo, RepoType::models};

    // Offline, or once the hub proves unreachable, the listing recorded by the last complete download
    // stands in, and the files must all be in the mirror.
    bool fromMirror = hub.isOffline();
    if (fromMirror) Logging::debug("No network: looking for the model in the local copy of " + repo);
    std::optional<Error> networkError;
    auto list = [&](const std::string& pattern) -> Result<std::vector<std::string>, Error> {
        Logging::debug("Searching for models matching " + inQuotes(pattern) + " in " +
                       repository.description());
        Result<std::vector<std::string>, Error> names =
            fromMirror ? hub.getLocalFilenames(repository, modelRevision, {pattern})
                       : hub.getFilenames(repository, modelRevision, {pattern}, stop);
        if (!names && !fromMirror && HubClientError::is(names.error(), HubClientError::NetworkError)) {
            Logging::debug(names.error().message + " - looking for the model in the local copy");
            networkError = names.error();
            fromMirror = true;
            names = hub.getLocalFilenames(repository, modelRevision, {pattern});
        }
        if (!names) {
            Logging::debug(names.error().message);
            // Without a complete local copy, the network failure is what the user can act on.
            if (networkError && HubClientError::is(names.error(), HubClientError::OfflineMirrorIncomplete)) {
                return fail(*networkError);
            }
        }
        return names;
    };

    const std::string searchPattern = "*" + variant + "/*";
    auto names = list(searchPattern);
    if (!names) return fail(names.error());
    auto folders = topFolders(*names);
    std::string downloadPattern = searchPattern;
    std::string variantFolder;
    if (folders.size() == 1) {
        variantFolder = *folders.begin();
    } else {
        if (folders.size() > 1) Logging::debug("Multiple models found matching " + inQuotes(searchPattern));
        const std::string narrowed = "*openai*" + variant + "/*";
        auto narrowedNames = list(narrowed);
        if (!narrowedNames) return fail(narrowedNames.error());
        auto narrowedFolders = topFolders(*narrowedNames);
        if (narrowedFolders.size() != 1) {
            return fail(WhisperError::modelsUnavailable(
                std::string(narrowedFolders.size() > 1 ? "Multiple" : "No") + " models found matching " +
                inQuotes(narrowed) + " in " + repository.description()));
        }
        variantFolder = *narrowedFolders.begin();
        downloadPattern = narrowed;
    }

    Logging::debug("Downloading model " + variantFolder + "...");
    Result<fs::path, Error> folder = fromMirror
                                         ? hub.localSnapshot(repository, modelRevision, {downloadPattern})
                                         : hub.snapshot(
                                               repository, modelRevision, {downloadPattern},
                                               [&](const keldrin::Progress& progress) {
                                                   Logging::debug(progressDescription(progress));
                                                   if (progressCallback) progressCallback(progress);
                                               },
                                               stop);
    if (!folder) {
        Logging::debug(folder.error().message);
        if (networkError && HubClientError::is(folder.error(), HubClientError::OfflineMirrorIncomplete)) {
            return fail(*networkError);
        }
        return fail(folder.error());
    }
    return *folder / variantFolder;
}

Result<std::optional<fs::path>, Error> ModelSetup::setupModels(
    const std::optional<std::string>& model, const std::optional<fs::path>& downloadBase,
    const std::optional<std::string>& modelRepo, const std::optional<std::string>& modelToken,
    const std::optional<std::string>& modelFolder, bool download, const std::string& remoteConfigName,
    const std::string& endpoint, bool useBackgroundDownloadSession, std::stop_token stop) {
    if (modelFolder) return std::optional<fs::path>(fs::path(*modelFolder));
    if (!download) return std::optional<fs::path>();
    const std::string repo = modelRepo.value_or(defaultModelRepo);
    const std::string variant =
        model ? *model
              : recommendedRemoteModels(repo, downloadBase, modelToken, remoteConfigName, endpoint)
                    .defaultModel;
    auto folder = ModelSetup::download(variant, downloadBase, useBackgroundDownloadSession, repo, modelToken,
                                       endpoint, nullptr, stop);
    if (!folder) {
        if (!isNotFound(folder.error())) return fail(folder.error());
        return fail(WhisperError::modelsUnavailable(
            "Model not found. Please check the model or repo name and try again.\nError: " +
            folder.error().message));
    }
    return std::optional<fs::path>(*folder);
}

} // namespace talvora::murmant
