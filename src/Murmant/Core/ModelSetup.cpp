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
#include "foundation/Json.h"

#include "platform/ml/MLModel.h"
#include "platform/ml/WhisperCheckpointConverter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace talvora::murmant {

namespace fs = std::filesystem;
using keldrin::HubApiWrapper;
using keldrin::HubClientError;
using keldrin::Logging;
using keldrin::ModelHubClient;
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

void report(const ModelPreparationCallback& progress, ModelPreparationStep::Phase phase,
            std::optional<double> fraction) {
    if (progress) progress(ModelPreparationStep{phase, fraction});
}

bool isPresent(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void removeAll(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) Logging::error("Could not remove " + path.string() + ": " + ec.message());
}

Error fileSystemError(const fs::path& path, const std::string& reason) {
    return HubClientError::fileSystemError(path.string() + ": " + reason);
}

// Puts the complete staging folder at the final name in one step (exchanging it with the folder there),
// then removes what was there before. The final name holds a complete folder at every moment.
Result<void, Error> swapIn(const fs::path& staging, const fs::path& final, const fs::path& previous) {
    if (!isPresent(final)) {
        if (std::rename(staging.c_str(), final.c_str()) != 0) return fail(fileSystemError(final, std::strerror(errno)));
        return {};
    }
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, final.c_str(), RENAME_EXCHANGE) == 0) {
        removeAll(staging);
        return {};
    }
    // A file system without atomic exchange: move the old folder aside first. A crash in between
    // leaves it there, and the next preparation puts it back.
    removeAll(previous);
    if (std::rename(final.c_str(), previous.c_str()) != 0) return fail(fileSystemError(final, std::strerror(errno)));
    if (std::rename(staging.c_str(), final.c_str()) != 0) {
        std::string reason = std::strerror(errno);
        std::rename(previous.c_str(), final.c_str());
        return fail(fileSystemError(final, reason));
    }
    removeAll(previous);
    return {};
}

// The three compiled models load: their descriptions, weights and shapes agree.
Result<void, Error> verifyConvertedFolder(const fs::path& folder, const std::string& sourceRepo) {
    for (const char* name : {"MelSpectrogram", "AudioEncoder", "TextDecoder"}) {
        auto model = MLModel::load(folder / (std::string(name) + ".mlmodelc"));
        if (!model) {
            return fail(Error(model.error().domain, model.error().code,
                              "The model converted from " + sourceRepo +
                                  " is not usable: " + model.error().message));
        }
    }
    return {};
}

// The folder name of a variant with a standard checkpoint, named by its folder or its short form.
std::string standardVariantFolder(const std::string& variant) {
    if (Constants::standardCheckpointRepositories().count(variant)) return variant;
    return "openai_whisper-" + variant;
}

} // namespace

std::optional<ModelSetup::ConvertedSource> ModelSetup::convertedSource(const fs::path& variantFolder) {
    auto text = files::read(variantFolder / kSourceRecordFile, 64 * 1024);
    if (!text) return std::nullopt;
    auto json = json::parse(*text);
    if (!json || !json->is_object()) return std::nullopt;
    auto repository = json::stringField(*json, "repository");
    auto revision = json::stringField(*json, "revision");
    if (!repository || !revision) return std::nullopt;
    for (const char* name : {"MelSpectrogram", "AudioEncoder", "TextDecoder"}) {
        if (!isPresent(variantFolder / (std::string(name) + ".mlmodelc") / "model.json")) return std::nullopt;
    }
    return ConvertedSource{*repository, *revision};
}

Result<fs::path, Error> ModelSetup::prepareStandardCheckpoint(const std::string& variantFolder,
                                                              const std::string& sourceRepo,
                                                              const std::optional<fs::path>& downloadBase,
                                                              const std::optional<std::string>& token,
                                                              const std::string& endpoint,
                                                              const ModelPreparationCallback& progress,
                                                              std::stop_token stop,
                                                              const CheckpointConversion& convert) {
    using Phase = ModelPreparationStep::Phase;
    HubApiWrapper hub(downloadBase, token, endpoint, false);
    const Repo source{sourceRepo, RepoType::models};
    if (!source.hasSafeId() || !ModelHubClient::isSafeRelativePath(variantFolder) ||
        variantFolder.find('/') != std::string::npos) {
        return fail(HubClientError::invalidRequest("bad model name \"" + variantFolder + "\""));
    }
    const fs::path root = hub.localRepoLocation(Repo{defaultModelRepo, RepoType::models});
    const fs::path final = root / variantFolder;
    const fs::path staging = root / ("." + variantFolder + ".converting");
    const fs::path previous = root / ("." + variantFolder + ".previous");

    // A swap cut short by a crash left the old folder aside: put it back.
    if (!isPresent(final) && convertedSource(previous)) {
        std::error_code ec;
        fs::rename(previous, final, ec);
    }
    const auto existing = convertedSource(final);
    auto useExisting = [&](const std::string& why) -> Result<fs::path, Error> {
        Logging::debug(why + ": using the converted model " + final.string());
        return final;
    };

    if (hub.isOffline()) {
        if (existing) return useExisting("No network");
        return fail(HubClientError::offlineMirrorIncomplete(sourceRepo, "it was never downloaded"));
    }
    const auto& needed = WhisperCheckpointConverter::checkpointFiles();
    Logging::debug("Looking up the current revision of " + sourceRepo);
    auto listing = hub.listRevision(source, modelRevision, needed, stop);
    if (!listing) {
        if (existing && HubClientError::is(listing.error(), HubClientError::NetworkError))
            return useExisting(listing.error().message);
        return fail(listing.error());
    }
    for (const auto& file : needed) {
        if (std::find(listing->names.begin(), listing->names.end(), file) == listing->names.end()) {
            return fail(WhisperError::modelsUnavailable(sourceRepo + " has no \"" + file + "\""));
        }
    }
    if (existing && existing->repository == sourceRepo && !listing->commit.empty() &&
        existing->revision == listing->commit) {
        return useExisting("Revision " + listing->commit + " of " + sourceRepo + " is converted already");
    }

    // Download exactly the listed commit, so the record below names what was converted.
    const std::string revision = listing->commit.empty() ? std::string(modelRevision) : listing->commit;
    Logging::debug("Downloading " + sourceRepo + " at " + revision + "...");
    report(progress, Phase::Downloading, 0.0);
    auto checkpoint = hub.snapshot(
        source, revision, needed,
        [&](const keldrin::Progress& done) {
            Logging::debug(progressDescription(done));
            report(progress, Phase::Downloading, done.fractionCompleted());
        },
        stop);
    if (!checkpoint) {
        if (existing && HubClientError::is(checkpoint.error(), HubClientError::NetworkError))
            return useExisting(checkpoint.error().message);
        return fail(checkpoint.error());
    }

    Logging::debug("Converting " + sourceRepo + " into " + final.string() + "...");
    report(progress, Phase::Converting, 0.0);
    removeAll(staging);
    removeAll(previous);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return fail(fileSystemError(root, ec.message()));
    auto failed = [&](Error error) -> Result<fs::path, Error> {
        removeAll(staging);
        Logging::error("Converting " + sourceRepo + " failed: " + error.message);
        return fail(std::move(error));
    };
    WhisperCheckpointConversion options;
    options.cacheLength = Constants::maxTokenContext;
    options.progress = [&](double fraction) { report(progress, Phase::Converting, 0.9 * fraction); };
    options.stop = stop;
    auto converted = convert ? convert(*checkpoint, staging, options)
                             : WhisperCheckpointConverter::convert(*checkpoint, staging, options);
    if (!converted) return failed(converted.error());
    if (stop.stop_requested()) return failed(Error::cancelled());
    // The tokenizer travels with the model.
    for (const char* file : {"tokenizer.json", "tokenizer_config.json"}) {
        if (isPresent(staging / file) || !isPresent(*checkpoint / file)) continue;
        fs::copy_file(*checkpoint / file, staging / file, ec);
        if (ec) return failed(fileSystemError(staging / file, ec.message()));
    }
    if (auto verified = verifyConvertedFolder(staging, sourceRepo); !verified) return failed(verified.error());
    Json record = Json::object();
    record["repository"] = sourceRepo;
    record["revision"] = listing->commit;
    record["convertedAt"] =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    if (auto written = files::writeAtomically(staging / kSourceRecordFile, record.dump(2), 0644); !written)
        return failed(fileSystemError(staging / kSourceRecordFile, written.error()));
    if (auto swapped = swapIn(staging, final, previous); !swapped) return failed(swapped.error());
    report(progress, Phase::Converting, 1.0);

    // The converted folder holds the same weights: the checkpoint's copy would only double the disk use.
    for (const auto& file : needed) {
        if (file.size() > 12 && file.compare(file.size() - 12, 12, ".safetensors") == 0) removeAll(*checkpoint / file);
    }
    Logging::debug("Converted " + sourceRepo + " at " + revision);
    return final;
}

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
    const std::string& endpoint, bool useBackgroundDownloadSession, std::stop_token stop,
    const ModelPreparationCallback& progress) {
    if (modelFolder) return std::optional<fs::path>(fs::path(*modelFolder));
    if (!download) return std::optional<fs::path>();
    const std::string repo = modelRepo.value_or(defaultModelRepo);
    const std::string variant =
        model ? *model
              : recommendedRemoteModels(repo, downloadBase, modelToken, remoteConfigName, endpoint)
                    .defaultModel;
    const auto standard = modelRepo ? std::nullopt : Constants::standardCheckpointRepository(variant);
    Result<fs::path, Error> folder =
        standard ? prepareStandardCheckpoint(standardVariantFolder(variant), *standard, downloadBase,
                                             modelToken, endpoint, progress, stop)
                 : ModelSetup::download(
                       variant, downloadBase, useBackgroundDownloadSession, repo, modelToken, endpoint,
                       [&](const keldrin::Progress& done) {
                           report(progress, ModelPreparationStep::Phase::Downloading,
                                  done.fractionCompleted());
                       },
                       stop);
    if (!folder) {
        if (!isNotFound(folder.error())) return fail(folder.error());
        return fail(WhisperError::modelsUnavailable(
            "Model not found. Please check the model or repo name and try again.\nError: " +
            folder.error().message));
    }
    return std::optional<fs::path>(*folder);
}

} // namespace talvora::murmant
