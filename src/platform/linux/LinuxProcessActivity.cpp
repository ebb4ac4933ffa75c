#include "platform/linux/LinuxProcessActivity.h"

#include "foundation/Log.h"

#include <algorithm>

namespace talvora {

namespace {
const Logger& processActivityLog() {
    static const Logger logger("Launch");
    return logger;
}
} // namespace

void LinuxProcessActivity::disableAutomaticTermination(const std::string& reason) {
    std::lock_guard lock(mutex_);
    reasons_.push_back(reason);
    processActivityLog().debug("automatic termination held: %s", reason.c_str());
}

void LinuxProcessActivity::enableAutomaticTermination(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (auto it = std::find(reasons_.begin(), reasons_.end(), reason); it != reasons_.end())
        reasons_.erase(it);
    processActivityLog().debug("automatic termination released: %s", reason.c_str());
}

std::vector<std::string> LinuxProcessActivity::outstandingReasons() const {
    std::lock_guard lock(mutex_);
    return reasons_;
}

} // namespace talvora
