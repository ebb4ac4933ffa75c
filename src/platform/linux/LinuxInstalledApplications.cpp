#include "platform/linux/LinuxInstalledApplications.h"

namespace talvora {

LinuxInstalledApplications::LinuxInstalledApplications(std::shared_ptr<DesktopEntryIndex> index)
    : index_(std::move(index)) {}

std::optional<std::string> LinuxInstalledApplications::displayName(const std::string& applicationId) {
    auto entry = index_->entry(applicationId);
    if (!entry) entry = index_->entryForWindowClass(applicationId);
    if (!entry || entry->name.empty()) return std::nullopt;
    return entry->name;
}

std::vector<std::string> LinuxInstalledApplications::webBrowsers() {
    std::vector<std::string> ids;
    for (const auto& entry : index_->entriesOpening("x-scheme-handler/https")) ids.push_back(entry.id);
    return ids;
}

std::uint64_t LinuxInstalledApplications::generation() { return index_->generation(); }

} // namespace talvora
