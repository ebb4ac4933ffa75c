#include "app/NetworkMonitor.h"

namespace talvora {

void NetworkMonitor::start() {
    {
        std::lock_guard guard(lock_);
        if (started_) return;
        started_ = true;
    }
    monitor_->start([this](bool satisfied) {
        std::lock_guard guard(lock_);
        online_ = satisfied;
    });
}

bool NetworkMonitor::isOnline() const {
    std::lock_guard guard(lock_);
    return online_;
}

} // namespace talvora
