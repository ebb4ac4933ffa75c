#include "KeldrinCore/ModelUtilities.h"

#include <algorithm>
#include <vector>

namespace talvora::keldrin {

namespace fs = std::filesystem;

fs::path ModelUtilities::detectModelURL(const fs::path& folder, const std::string& name) {
    fs::path compiled = folder / (name + ".mlmodelc");
    fs::path package = folder / (name + ".mlpackage") / kPackageModelPath;
    std::error_code ec;
    bool compiledExists = fs::exists(compiled, ec);
    bool packageExists = fs::exists(package, ec);
    return packageExists && !compiledExists ? package : compiled;
}

fs::path ModelUtilities::detectModelURL(const fs::path& folder, const std::string& name, bool recursive) {
    if (!recursive) return detectModelURL(folder, name);
    fs::path direct = folder / (name + ".mlmodelc");
    std::error_code ec;
    if (fs::exists(direct, ec)) return direct;
    std::string wanted = name + ".mlmodelc";
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename() == wanted) return it->path();
    }
    return direct;
}

std::optional<fs::path> ModelUtilities::detectModelURL(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        entries.push_back(it->path());
    }
    if (ec) return std::nullopt;
    // The file system's own order is arbitrary here: name order keeps the choice stable.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        if (entry.extension() == ".mlmodelc") return entry;
    }
    for (const auto& entry : entries) {
        if (entry.extension() == ".mlpackage") return entry / kPackageModelPath;
    }
    return std::nullopt;
}

} // namespace talvora::keldrin
