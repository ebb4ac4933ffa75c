#pragma once

#include "platform/NetworkPathMonitor.h"

#include <memory>
#include <mutex>

namespace talvora {

// The process-wide online flag: true until the first path update, then whether the path is usable.
// isOnline() may be read from any thread.
class NetworkMonitor {
public:
    explicit NetworkMonitor(std::unique_ptr<NetworkPathMonitor> monitor) : monitor_(std::move(monitor)) {}
    ~NetworkMonitor() {
        if (monitor_) monitor_->cancel();
    }

    // Starts the path monitor once; later calls do nothing.
    void start();
    bool isOnline() const;

private:
    std::unique_ptr<NetworkPathMonitor> monitor_;
    mutable std::mutex lock_;
    bool started_ = false;
    bool online_ = true;
};

} // namespace talvora
