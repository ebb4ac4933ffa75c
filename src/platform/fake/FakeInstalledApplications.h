#pragma once

#include "platform/InstalledApplications.h"

#include <map>
#include <mutex>

namespace talvora {

// Installed applications the test lists; install() and uninstall() change the generation as a real
// installation would.
class FakeInstalledApplications : public InstalledApplications {
public:
    void install(const std::string& applicationId, const std::string& name, bool opensWebPages = false) {
        std::lock_guard lock(mutex_);
        apps_[applicationId] = {name, opensWebPages};
        ++generation_;
    }
    void uninstall(const std::string& applicationId) {
        std::lock_guard lock(mutex_);
        apps_.erase(applicationId);
        ++generation_;
    }
    int browserListings() const {
        std::lock_guard lock(mutex_);
        return browserListings_;
    }

    std::optional<std::string> displayName(const std::string& applicationId) override {
        std::lock_guard lock(mutex_);
        auto it = apps_.find(applicationId);
        if (it == apps_.end()) return std::nullopt;
        return it->second.name;
    }
    std::vector<std::string> webBrowsers() override {
        std::lock_guard lock(mutex_);
        ++browserListings_;
        std::vector<std::string> ids;
        for (const auto& [id, app] : apps_)
            if (app.opensWebPages) ids.push_back(id);
        return ids;
    }
    std::uint64_t generation() override {
        std::lock_guard lock(mutex_);
        return generation_;
    }

private:
    struct App {
        std::string name;
        bool opensWebPages = false;
    };
    mutable std::mutex mutex_;
    std::map<std::string, App> apps_;
    std::uint64_t generation_ = 0;
    int browserListings_ = 0;
};

} // namespace talvora
