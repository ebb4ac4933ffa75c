#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace talvora::keldrin {

// Finding compiled models in folders. A model is either a compiled model folder "<name>.mlmodelc" or a
// model package "<name>.mlpackage" whose model file is "Data/com.apple.CoreML/model.mlmodel".
struct ModelUtilities {
    // The package's model file only when it exists and the compiled folder does not; the compiled path
    // otherwise, even when nothing exists there (the caller reports the missing model).
    static std::filesystem::path detectModelURL(const std::filesystem::path& folder, const std::string& name);
    // Recursive: "<name>.mlmodelc" directly in the folder, else the first one found anywhere below it
    // (hidden entries included), else the direct compiled path. Never a package.
    static std::filesystem::path detectModelURL(const std::filesystem::path& folder, const std::string& name,
                                                bool recursive);
    // The first compiled model among the folder's entries, else the first package's model file, else
    // nothing (also when the folder cannot be listed). Entries are taken in name order.
    static std::optional<std::filesystem::path> detectModelURL(const std::filesystem::path& folder);

    static constexpr const char* kPackageModelPath = "Data/com.apple.CoreML/model.mlmodel";
};

} // namespace talvora::keldrin
