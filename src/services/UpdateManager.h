#pragma once

#include "foundation/Scheduler.h"
#include "foundation/Signal.h"

#include <functional>
#include <string>

namespace talvora {

// Checks for new releases of the application. Main thread only.
class UpdateManager {
public:
    static constexpr double kFirstCheckDelay = 5.0;
    static constexpr double kCheckInterval = 3600.0;

    explicit UpdateManager(Scheduler& main) : main_(main) {}
    ~UpdateManager() {
        firstCheck_.cancel();
        timer_.cancel();
    }

    // The first automatic check 5 s from now, then a tick every hour that checks when one is due.
    void startPeriodicChecks();

    // True once startPeriodicChecks() has run.
    bool isCheckingPeriodically() const { return timer_.isValid() && !timer_.isCancelled(); }

    // Runs an automatic check when one is due.
    std::function<void()> automaticCheck;

    Published<bool> updateAvailable{false};
    Published<std::string> latestReleaseVersion{std::string()};

private:
    Scheduler& main_;
    Cancellable firstCheck_;
    Cancellable timer_;
};

} // namespace talvora
