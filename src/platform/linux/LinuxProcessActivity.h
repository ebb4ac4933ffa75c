#pragma once

#include "platform/ProcessActivity.h"

#include <mutex>
#include <string>
#include <vector>

namespace talvora {

// This desktop does not end idle applications on its own, so there is nothing to suspend: the requests
// are only remembered (and logged at debug level), so that what is outstanding can be inspected.
class LinuxProcessActivity final : public ProcessActivity {
public:
    void disableAutomaticTermination(const std::string& reason) override;
    void enableAutomaticTermination(const std::string& reason) override;
    // The reasons of the requests not yet lifted, oldest first.
    std::vector<std::string> outstandingReasons() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> reasons_;
};

} // namespace talvora
