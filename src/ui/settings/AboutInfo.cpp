#include "ui/settings/AboutInfo.h"

#include "app/AppName.h"

#include <sys/utsname.h>

#include <cctype>

namespace talvora {

std::string AboutInfo::appVersion(const BundleInfo& bundle) {
    return bundle.shortVersion.value_or("unknown");
}

std::string AboutInfo::appBuildNumber(const BundleInfo& bundle) {
    // An empty value is as good as none: "Version 0.1.0 ()" tells nobody anything.
    for (const auto* value : {&bundle.buildTag, &bundle.bundleVersion})
        if (*value && !(*value)->empty()) return **value;
    return "unknown";
}

std::string AboutInfo::appDisplayName(const BundleInfo& bundle) { return AppName::displayName(bundle); }

std::string AboutInfo::versionLine(const BundleInfo& bundle) {
    return "Version " + appVersion(bundle) + " (" + appBuildNumber(bundle) + ")";
}

std::string AboutInfo::buildDiagnosticsText(const BundleInfo& bundle, const SystemVersion& system) {
    return appDisplayName(bundle) + " " + appVersion(bundle) + " (" + appBuildNumber(bundle) + ")\n" +
           system.name + " " + std::to_string(system.major) + "." + std::to_string(system.minor) + "." +
           std::to_string(system.patch) + " (" + system.architecture + ")";
}

AboutInfo::SystemVersion AboutInfo::parseRelease(const std::string& name, const std::string& release,
                                                 const std::string& architecture) {
    SystemVersion version;
    if (!name.empty()) version.name = name;
    if (!architecture.empty()) version.architecture = architecture;
    int* parts[] = {&version.major, &version.minor, &version.patch};
    size_t at = 0;
    for (int* part : parts) {
        if (at >= release.size() || !std::isdigit(static_cast<unsigned char>(release[at]))) break;
        int value = 0;
        while (at < release.size() && std::isdigit(static_cast<unsigned char>(release[at])) && value < 100000)
            value = value * 10 + (release[at++] - '0');
        *part = value;
        if (at >= release.size() || release[at] != '.') break;
        ++at;
    }
    return version;
}

AboutInfo::SystemVersion AboutInfo::currentSystem() {
    struct utsname names {};
    if (uname(&names) != 0) return {};
    return parseRelease(names.sysname, names.release, names.machine);
}

} // namespace talvora
