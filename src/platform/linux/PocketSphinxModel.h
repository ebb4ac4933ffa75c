#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace talvora {

// One installed PocketSphinx language: a folder under the model directory named after its locale
// ("en-us") holding the acoustic model folder of the same name, the language model "<name>.lm.bin" and
// the pronunciation dictionary "cmudict-<name>.dict".
struct PocketSphinxModel {
    std::string locale; // BCP 47 ("en-US")
    std::filesystem::path acousticModel;
    std::filesystem::path languageModel;
    std::filesystem::path dictionary;

    bool operator==(const PocketSphinxModel&) const = default;

    // Every complete model folder under `modelDirectory`, sorted by locale. Incomplete folders are skipped.
    static std::vector<PocketSphinxModel> scan(const std::filesystem::path& modelDirectory);
    // "en-us" → "en-US", "pt_br" → "pt-BR".
    static std::string localeForFolder(const std::string& folderName);
};

} // namespace talvora
