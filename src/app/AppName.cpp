#include "app/AppName.h"

namespace talvora {

namespace {
BundleInfo& mainBundleStorage() {
    static BundleInfo info;
    return info;
}
} // namespace

void MainBundle::set(BundleInfo info) { mainBundleStorage() = std::move(info); }
const BundleInfo& MainBundle::info() { return mainBundleStorage(); }

std::string AppName::displayName(const BundleInfo& info) {
    return info.bundleName ? *info.bundleName : std::string(kProductName);
}

const std::string& AppName::displayName() {
    static const std::string name = displayName(MainBundle::info());
    return name;
}

bool AppBuild::isDevBundle(const BundleInfo& info) {
    return info.bundleName && *info.bundleName == kDevBundleName;
}

bool AppBuild::isDevBundle() { return isDevBundle(MainBundle::info()); }

std::string AppBuild::versionStamp(const BundleInfo& info) {
    std::string stamp = info.shortVersion ? *info.shortVersion : "0";
    if (info.buildTag && !info.buildTag->empty()) stamp += "+" + *info.buildTag;
    return stamp;
}

} // namespace talvora
