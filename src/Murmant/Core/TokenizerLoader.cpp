#include "Murmant/Core/TokenizerLoader.h"

#include "Murmant/Core/ModelSetup.h"

#include "KeldrinCore/AutoTokenizerWrapper.h"
#include "KeldrinCore/HubApiWrapper.h"
#include "KeldrinCore/Logging.h"

namespace talvora::murmant {

namespace fs = std::filesystem;
using keldrin::Logging;

std::string TokenizerLoader::tokenizerNameForVariant(ModelVariant variant) {
    return "openai/whisper-" + description(variant);
}

std::vector<fs::path> TokenizerLoader::tokenizerSearchPaths(ModelVariant variant,
                                                            const std::optional<fs::path>& modelFolder) {
    if (!modelFolder) return {};
    keldrin::HubApiWrapper hub(*modelFolder, std::nullopt, std::nullopt, false);
    return {*modelFolder, hub.localRepoLocation(
                              keldrin::Repo{tokenizerNameForVariant(variant), keldrin::RepoType::models})};
}

Result<std::shared_ptr<WhisperTokenizerWrapper>, Error>
TokenizerLoader::loadTokenizer(ModelVariant variant, const std::optional<fs::path>& tokenizerFolder,
                               const std::vector<fs::path>& additionalSearchPaths, bool useBackgroundSession,
                               const std::optional<std::string>& endpoint, std::stop_token stop) {
    const std::string repoName = tokenizerNameForVariant(variant);
    keldrin::HubApiWrapper hub(tokenizerFolder, std::nullopt,
                               endpoint.value_or(ModelSetup::defaultEndpoint()), useBackgroundSession);
    const fs::path mirror = hub.localRepoLocation(keldrin::Repo{repoName, keldrin::RepoType::models});

    std::vector<fs::path> searchPaths{mirror};
    if (tokenizerFolder) searchPaths.push_back(*tokenizerFolder);
    searchPaths.insert(searchPaths.end(), additionalSearchPaths.begin(), additionalSearchPaths.end());

    std::optional<fs::path> localFolder;
    for (const auto& folder : searchPaths) {
        fs::path file = folder / "tokenizer.json";
        std::error_code ec;
        bool found = fs::is_regular_file(file, ec);
        Logging::debug("Checking for local tokenizer at " + file.string() + " - " +
                       (found ? "found" : "not found"));
        if (found) {
            Logging::debug("Found local tokenizer at " + folder.string());
            localFolder = folder;
            break;
        }
    }
    if (!localFolder) Logging::debug("No tokenizer found in any local search paths");

    if (localFolder) {
        Logging::debug("Loading tokenizer from " + localFolder->string());
        auto tokenizer = keldrin::AutoTokenizerWrapper::fromModelFolder(*localFolder, hub, true);
        if (tokenizer) return std::make_shared<WhisperTokenizerWrapper>(tokenizer.value(), *localFolder);
        Logging::debug("Error loading local tokenizer: " + tokenizer.error().message);
    }

    Logging::debug("Downloading tokenizer from Hub at " + mirror.string());
    auto tokenizer = keldrin::AutoTokenizerWrapper::fromPretrained(repoName, hub, true, stop);
    if (!tokenizer) return fail(tokenizer.error());
    return std::make_shared<WhisperTokenizerWrapper>(tokenizer.value(), mirror);
}

} // namespace talvora::murmant
