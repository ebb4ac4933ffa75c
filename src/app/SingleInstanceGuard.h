#pragma once

#include "foundation/Scheduler.h"
#include "platform/BundleInfo.h"
#include "platform/InstanceChannel.h"
#include "platform/RunningApplications.h"

#include <string>

namespace talvora {

// Makes this process the only running copy of the application. A copy of the same version that is
// already running gets this launch's request (it shows its dashboard, or starts or stops a dictation)
// and this process ends; a copy of another version (an update's relaunch) is replaced: asked to quit,
// waited for (4.0 s, or 1.5 s when its program is gone from disk) and then forced.
class SingleInstanceGuard {
public:
    enum class Outcome {
        Run,        // this process is the running copy now
        HandedOver, // the running copy took the request: this process ends
    };
    // How long a replaced copy's name may take to come free after it quit.
    static constexpr double kNameReleaseWait = 1.0;

    static constexpr double kTimeout = 4.0;
    static constexpr double kTimeoutWhenBundleGone = 1.5;
    static constexpr double kForcedWait = 0.5;
    static constexpr double kPollInterval = 0.05;
    static constexpr double kClockSlack = 1e-9;

    // The option of a launch that only hands its request over (./run.sh asks that way first, so it can
    // tell whether the application starts).
    static constexpr const char* kHandOverOnlyOption = "--hand-over-only";

    // Blocks the calling thread until every other copy has quit or been forced.
    static void enforce(const BundleInfo& bundle, RunningApplications& applications, Scheduler& clock);

    // Hands `request` to a running copy whose version stamp is `version`: true once it took it. Nothing
    // else is done: no copy is replaced, and this process is to end either way.
    static bool handOverOnly(const BundleInfo& bundle, const std::string& version, LaunchRequest request,
                             InstanceChannel& channel, const std::string& activationToken = {});

    // The launch rule: hands `request` over to a running copy whose version stamp is `version`,
    // otherwise replaces every other copy (enforce) and takes the channel's name. A copy that holds the
    // name but does not answer is replaced too. Blocks the calling thread like enforce. The request goes
    // with this launch's activation token (empty: none), so the window it shows comes to the front.
    static Outcome launch(const BundleInfo& bundle, const std::string& version, LaunchRequest request,
                          InstanceChannel& channel, RunningApplications& applications, Scheduler& clock,
                          const std::string& activationToken = {});

private:
    static void logHandedOver(const BundleInfo& bundle, const std::string& version, LaunchRequest request);
    static bool waitForExit(RunningApplications& applications, int processIdentifier, double timeout,
                            Scheduler& clock);
};

} // namespace talvora
