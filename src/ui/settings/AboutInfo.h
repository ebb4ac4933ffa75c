#pragma once

#include "platform/BundleInfo.h"

#include <string>

namespace talvora {

// What the About tab and the General tab's header say about the running build.
struct AboutInfo {
    // The running system as "<name> <major>.<minor>.<patch>" parts and its processor architecture.
    struct SystemVersion {
        std::string name = "Linux";
        int major = 0, minor = 0, patch = 0;
        std::string architecture = "x86_64";
    };

    // The short version, or "unknown".
    static std::string appVersion(const BundleInfo& bundle);
    // The build tag, else the bundle version (the build's commit), else "unknown".
    static std::string appBuildNumber(const BundleInfo& bundle);
    // The bundle's name, or the product name.
    static std::string appDisplayName(const BundleInfo& bundle);
    // "Version 1.4.2 (b1234)".
    static std::string versionLine(const BundleInfo& bundle);
    // Two lines: "Talvora 1.4.2 (b1234)" and "Linux 6.1.0 (x86_64)", no line break at the end.
    static std::string buildDiagnosticsText(const BundleInfo& bundle, const SystemVersion& system);

    // The running kernel's version and the machine's architecture (uname).
    static SystemVersion currentSystem();
    // "6.1.0-18-amd64" gives 6, 1, 0; missing or unreadable numbers are 0.
    static SystemVersion parseRelease(const std::string& name, const std::string& release,
                                      const std::string& architecture);
};

} // namespace talvora
