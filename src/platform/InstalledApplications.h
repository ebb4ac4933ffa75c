#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// The applications installed on this desktop, as the user knows them. Safe from any thread; answers
// come from a local index, so calls are cheap.
class InstalledApplications {
public:
    virtual ~InstalledApplications() = default;
    // The name the user sees for the application with this identifier (its desktop-file id, or a window
    // class an application declares); nothing when no such application is installed.
    virtual std::optional<std::string> displayName(const std::string& applicationId) = 0;
    // The identifiers of the installed applications that open web pages (https addresses).
    virtual std::vector<std::string> webBrowsers() = 0;
    // A number that changes whenever applications may have been installed or removed.
    virtual std::uint64_t generation() = 0;
};

} // namespace talvora
