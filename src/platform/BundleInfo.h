#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace talvora {

// What the running program knows about itself: the information-property-list values the application
// reads ("CFBundleName", "CFBundleShortVersionString", "CFBundleVersion", "TalvoraBuildTag") and where it
// was started from. Any value can be missing, as in a damaged or unusual install.
struct BundleInfo {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> bundleName;   // "CFBundleName"
    std::optional<std::string> shortVersion; // "CFBundleShortVersionString"
    std::optional<std::string> buildTag;     // "TalvoraBuildTag"
    std::filesystem::path bundlePath;        // the executable this process started from
    // "CFBundleVersion": here the commit the build came from. Last, so that the values given in order
    // above keep their places.
    std::optional<std::string> bundleVersion;
};

} // namespace talvora
