#pragma once

#include "foundation/Result.h"
#include "platform/BundleInfo.h"

#include <filesystem>
#include <optional>
#include <string>

namespace talvora {

// The manifest at the root of an installed application folder: "Info.json", a JSON object with the
// same values the program carries about itself (BundleInfo), under the same names:
//   {"CFBundleIdentifier": "com.talvora.Talvora", "CFBundleName": "Talvora",
//    "CFBundleShortVersionString": "1.4.0", "TalvoraBuildTag": "v1.4.0"}
// The updater reads it to learn what a release archive holds and what is installed.
struct AppManifest {
    static constexpr const char* kFileName = "Info.json";

    // The values found (a missing or non-text value stays empty; bundlePath is the folder). Fails when
    // the file is missing, too large or not a JSON object.
    static Result<BundleInfo> read(const std::filesystem::path& appFolder);
    // The application folder a program belongs to: the nearest folder above it that holds a manifest
    // (the program may sit in a "bin" folder of its own). None for a program outside any (a build folder).
    static std::optional<std::filesystem::path> folderOf(const std::filesystem::path& program);
    // The manifest's text for these values (what a release build writes beside its program).
    static std::string encode(const BundleInfo& info);
};

} // namespace talvora
