#include "services/AppManifest.h"

#include "foundation/Files.h"
#include "foundation/Json.h"

namespace talvora {

Result<BundleInfo> AppManifest::read(const std::filesystem::path& appFolder) {
    auto text = files::read(appFolder / kFileName, 64 * 1024);
    if (!text) return fail("no readable " + std::string(kFileName) + ": " + text.error());
    auto document = json::parse(*text);
    if (!document || !document->is_object()) return fail(std::string(kFileName) + " is not a JSON object");
    BundleInfo info;
    info.bundleIdentifier = json::stringField(*document, "CFBundleIdentifier");
    info.bundleName = json::stringField(*document, "CFBundleName");
    info.shortVersion = json::stringField(*document, "CFBundleShortVersionString");
    info.buildTag = json::stringField(*document, "TalvoraBuildTag");
    info.bundlePath = appFolder;
    return info;
}

std::optional<std::filesystem::path> AppManifest::folderOf(const std::filesystem::path& program) {
    constexpr int kLevels = 3;
    auto folder = program.lexically_normal().parent_path();
    for (int level = 0; level < kLevels && !folder.empty(); ++level) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(folder / kFileName, ec)) return folder;
        if (folder == folder.root_path()) break;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

std::string AppManifest::encode(const BundleInfo& info) {
    OrderedJson document = OrderedJson::object();
    if (info.bundleIdentifier) document["CFBundleIdentifier"] = *info.bundleIdentifier;
    if (info.bundleName) document["CFBundleName"] = *info.bundleName;
    if (info.shortVersion) document["CFBundleShortVersionString"] = *info.shortVersion;
    if (info.buildTag) document["TalvoraBuildTag"] = *info.buildTag;
    return document.dump(2) + "\n";
}

} // namespace talvora
