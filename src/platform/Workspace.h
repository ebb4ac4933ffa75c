#pragma once

#include <filesystem>
#include <string>

namespace talvora {

// Opening links and other applications on the user's desktop.
class Workspace {
public:
    virtual ~Workspace() = default;
    // False when the address is not a valid URL or nothing can open it.
    virtual bool openURL(const std::string& url) = 0;
    virtual bool openApplication(const std::filesystem::path& path) = 0;
};

} // namespace talvora
