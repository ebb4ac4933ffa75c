#pragma once

#include "foundation/Log.h"
#include "platform/Workspace.h"

namespace talvora {

// Opens links with the desktop's handlers. Links into another system's settings app have no handler
// here and are refused.
class LinuxWorkspace : public Workspace {
public:
    bool openURL(const std::string& url) override;
    bool openApplication(const std::filesystem::path& path) override;

private:
    Logger log_{"Launch"};
};

} // namespace talvora
