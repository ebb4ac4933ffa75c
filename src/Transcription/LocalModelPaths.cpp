#include "Transcription/LocalModelPaths.h"

#include "Transcription/LanguageText.h"
#include "Transcription/LocalModelCatalog.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Text.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace talvora {

namespace fs = std::filesystem;

namespace {

const Logger& storeLog() {
    static const Logger log("LocalModelStore");
    return log;
}

// Entries of a folder sorted by name, so the search and the deletions happen in a stable order.
std::vector<fs::directory_entry> sortedEntries(const fs::path& folder, std::error_code& ec) {
    std::vector<fs::directory_entry> entries;
    fs::directory_iterator it(folder, ec);
    if (ec) return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    return entries;
}

bool isValidUtf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        size_t start = pos;
        if (text::decodeUtf8(text, pos) == 0xFFFD && pos - start == 1) return false;
    }
    return true;
}

bool isHidden(const fs::path& path) {
    std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// Allocated bytes of one item, when it is a regular file (links are not followed).
std::int64_t allocatedFileSize(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

} // namespace

Error LocalModelFileError::make(std::string_view action, const fs::path& path, std::error_code code) {
    return Error(kDomain, code.value(),
                 "Could not " + std::string(action) + " \"" + path.string() + "\": " + code.message() + ".");
}

LocalModelPaths::LocalModelPaths(fs::path dataHome) : dataHome_(std::move(dataHome)) {}

Result<fs::path, Error> LocalModelPaths::modelsRoot() const {
    if (dataHome_.empty() || !dataHome_.is_absolute())
        return fail(Error(LocalModelFileError::kDomain, ENOENT,
                          "The folder for application data could not be found."));
    return dataHome_ / "Talvora" / "Models";
}

Result<fs::path, Error> LocalModelPaths::modelDirectory(TranscriptionEngineID engine) const {
    auto root = modelsRoot();
    if (!root) return fail(root.error());
    fs::path folder = *root / std::string(rawValue(engine));
    std::error_code ec;
    auto status = fs::symlink_status(folder, ec);
    if (!fs::exists(status)) {
        ec.clear();
        fs::create_directories(folder, ec);
        if (ec) return fail(LocalModelFileError::make("create the folder", folder, ec));
    } else if (!fs::is_directory(fs::status(folder, ec))) {
        // Something else sits where the engine folder belongs: say so rather than hand the downloader a
        // path it cannot use (and never delete what the user put there).
        return fail(LocalModelFileError::make("use the folder", folder,
                                              std::make_error_code(std::errc::not_a_directory)));
    }
    applyGenerationCheck(folder);
    return folder;
}

void LocalModelPaths::applyGenerationCheck(const fs::path& engineFolder) const {
    fs::path marker = engineFolder / kMarkerFileName;
    // A marker that cannot be read as a short UTF-8 text says nothing about a generation: like a missing
    // one, it deletes nothing.
    auto contents = files::read(marker, 4096);
    if (contents && !isValidUtf8(*contents)) contents = fail(std::string("not UTF-8"));
    if (contents && *contents == kArtifactGeneration) return;
    if (contents) {
        storeLog().info("discarding models from artifact generation %s", contents->c_str());
        std::error_code ec;
        for (const auto& entry : sortedEntries(engineFolder, ec)) {
            std::error_code removeError;
            fs::remove_all(entry.path(), removeError);
        }
    }
    (void)files::writeAtomically(marker, kArtifactGeneration, 0644);
}

std::optional<fs::path> LocalModelPaths::modelFolder(TranscriptionEngineID engine, std::string_view variant,
                                                     int depthLimit) const {
    if (engine == TranscriptionEngineID::AppleSpeech || variant.empty()) return std::nullopt;
    auto engineFolder = modelDirectory(engine);
    if (!engineFolder) return std::nullopt;
    auto entry = LocalModelCatalog::model(engine, variant);
    std::string target = languagetext::lowercased(entry ? entry->folderName() : std::string(variant));

    std::vector<std::pair<fs::path, int>> stack{{*engineFolder, 0}};
    while (!stack.empty()) {
        auto [folder, depth] = std::move(stack.back());
        stack.pop_back();
        if (depth > depthLimit) continue;
        std::error_code ec;
        auto entries = sortedEntries(folder, ec);
        if (ec) continue;
        for (const auto& item : entries) {
            if (isHidden(item.path())) continue;
            std::error_code statusError;
            // The link itself, not its target: a link never counts as a folder, so the search cannot
            // leave the models tree or loop.
            auto status = item.symlink_status(statusError);
            if (statusError || !fs::is_directory(status)) continue;
            if (languagetext::lowercased(item.path().filename().string()) == target) {
                std::error_code listError;
                fs::directory_iterator contents(item.path(), listError);
                if (!listError && contents != fs::directory_iterator()) return item.path();
            }
            stack.emplace_back(item.path(), depth + 1);
        }
    }
    return std::nullopt;
}

bool LocalModelPaths::isInstalled(TranscriptionEngineID engine, std::string_view variant) const {
    if (engine == TranscriptionEngineID::AppleSpeech || variant.empty()) return false;
    auto folder = modelFolder(engine, variant, kSearchDepthLimit);
    if (!folder) return false;
    auto entry = LocalModelCatalog::model(engine, variant);
    if (entry && entry->approximateBytes > 0)
        return meetsInstalledSize(directorySize(*folder), entry->approximateBytes);
    return true;
}

bool LocalModelPaths::meetsInstalledSize(std::int64_t allocatedBytes, std::int64_t approximateBytes) {
    return static_cast<double>(allocatedBytes) >= kInstalledShare * static_cast<double>(approximateBytes);
}

std::int64_t LocalModelPaths::diskUsageBytes() const {
    auto root = modelsRoot();
    if (!root) return 0;
    return directorySize(*root);
}

std::int64_t LocalModelPaths::directorySize(const fs::path& folder) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return 0;
    std::int64_t total = 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // The generation markers are ours, not a model's: a models folder with nothing downloaded is
        // empty.
        if (it->path().filename() == kMarkerFileName) continue;
        total += allocatedFileSize(it->path());
    }
    return total;
}

} // namespace talvora
