#pragma once

#include "foundation/Scheduler.h"
#include "platform/BundleInfo.h"
#include "platform/RunningApplications.h"

namespace talvora {

// Makes this process the only running copy of the application: every other copy is asked to quit,
// waited for (4.0 s, or 1.5 s when its program is gone from disk) and then forced.
class SingleInstanceGuard {
public:
    static constexpr double kTimeout = 4.0;
    static constexpr double kTimeoutWhenBundleGone = 1.5;
    static constexpr double kForcedWait = 0.5;
    static constexpr double kPollInterval = 0.05;
    static constexpr double kClockSlack = 1e-9;

    // Blocks the calling thread until every other copy has quit or been forced.
    static void enforce(const BundleInfo& bundle, RunningApplications& applications, Scheduler& clock);

private:
    static bool waitForExit(RunningApplications& applications, int processIdentifier, double timeout,
                            Scheduler& clock);
};

} // namespace talvora
