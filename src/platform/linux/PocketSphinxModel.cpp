#include "platform/linux/PocketSphinxModel.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace talvora {

std::string PocketSphinxModel::localeForFolder(const std::string& folderName) {
    std::string locale;
    size_t start = 0;
    bool first = true;
    while (start <= folderName.size()) {
        size_t end = folderName.find_first_of("-_", start);
        std::string part =
            folderName.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) {
            for (char& c : part) {
                const auto byte = static_cast<unsigned char>(c);
                c = static_cast<char>(!first && part.size() == 2 ? std::toupper(byte) : std::tolower(byte));
            }
            if (!first && part.size() == 4)
                part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
            if (!locale.empty()) locale += '-';
            locale += part;
            first = false;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return locale;
}

std::vector<PocketSphinxModel> PocketSphinxModel::scan(const std::filesystem::path& modelDirectory) {
    namespace fs = std::filesystem;
    std::vector<PocketSphinxModel> models;
    std::error_code error;
    fs::directory_iterator entries(modelDirectory, error);
    if (error) return models;
    for (const auto& entry : entries) {
        std::error_code entryError;
        if (!entry.is_directory(entryError)) continue;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        PocketSphinxModel model{localeForFolder(name), entry.path() / name, entry.path() / (name + ".lm.bin"),
                                entry.path() / ("cmudict-" + name + ".dict")};
        if (model.locale.empty()) continue;
        if (!fs::is_regular_file(model.acousticModel / "mdef", entryError)) continue;
        if (!fs::is_regular_file(model.languageModel, entryError)) continue;
        if (!fs::is_regular_file(model.dictionary, entryError)) continue;
        models.push_back(std::move(model));
    }
    std::sort(models.begin(), models.end(),
              [](const PocketSphinxModel& a, const PocketSphinxModel& b) { return a.locale < b.locale; });
    return models;
}

} // namespace talvora
