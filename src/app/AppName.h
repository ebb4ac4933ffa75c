#pragma once

#include "platform/BundleInfo.h"

#include <string>

namespace talvora {

// The main bundle's information, set once by the process entry before anything reads it.
class MainBundle {
public:
    static void set(BundleInfo info);
    static const BundleInfo& info();
};

struct AppName {
    static constexpr const char* kProductName = "Talvora";
    // "CFBundleName" when present, else the product name; computed once per process.
    static const std::string& displayName();
    static std::string displayName(const BundleInfo& info);
};

struct AppBuild {
    static constexpr const char* kDevBundleName = "Talvora Dev";
    // True exactly when "CFBundleName" is "Talvora Dev".
    static bool isDevBundle();
    static bool isDevBundle(const BundleInfo& info);
    // "CFBundleShortVersionString" ("0" when missing), with "+" and the build tag when there is one: what
    // tells one build of the application from another.
    static std::string versionStamp(const BundleInfo& info);
};

} // namespace talvora
