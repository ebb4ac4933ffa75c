#pragma once

#include "platform/InstalledApplications.h"
#include "platform/linux/DesktopEntryIndex.h"

#include <memory>

namespace talvora {

// The installed applications as their desktop files describe them: names in the user's language, and
// the web browsers as the applications that declare they open https addresses.
class LinuxInstalledApplications : public InstalledApplications {
public:
    explicit LinuxInstalledApplications(std::shared_ptr<DesktopEntryIndex> index);

    std::optional<std::string> displayName(const std::string& applicationId) override;
    std::vector<std::string> webBrowsers() override;
    std::uint64_t generation() override;

private:
    std::shared_ptr<DesktopEntryIndex> index_;
};

} // namespace talvora
