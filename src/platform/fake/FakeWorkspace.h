#pragma once

#include "platform/Workspace.h"

#include <vector>

namespace talvora {

class FakeWorkspace : public Workspace {
public:
    bool acceptURLs = true;
    std::vector<std::string> openedURLs;
    std::vector<std::filesystem::path> openedApplications;

    bool openURL(const std::string& url) override {
        openedURLs.push_back(url);
        return acceptURLs;
    }
    bool openApplication(const std::filesystem::path& path) override {
        openedApplications.push_back(path);
        return true;
    }
};

} // namespace talvora
