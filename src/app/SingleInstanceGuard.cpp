#include "app/SingleInstanceGuard.h"

#include "foundation/Log.h"

#include <filesystem>
#include <system_error>

namespace talvora {

void SingleInstanceGuard::enforce(const BundleInfo& bundle, RunningApplications& applications,
                                  Scheduler& clock) {
    if (!bundle.bundleIdentifier) return;
    const std::string& identifier = *bundle.bundleIdentifier;
    const int ownPid = applications.currentProcessIdentifier();

    std::vector<RunningApplication> others;
    for (auto& app : applications.applications(identifier)) {
        if (app.processIdentifier != ownPid && !app.isTerminated) others.push_back(app);
    }
    if (others.empty()) return;

    Logger log("SingleInstance");
    for (const auto& app : others) {
        if (!app.bundleIdentifier || *app.bundleIdentifier != identifier) continue;
        std::error_code ec;
        bool onDisk = app.bundleLocation && std::filesystem::exists(*app.bundleLocation, ec);
        double timeout = onDisk ? kTimeout : kTimeoutWhenBundleGone;
        log.info("another %s is running (pid %d, bundle on disk: %s) — asking it to quit", identifier.c_str(),
                 app.processIdentifier, onDisk ? "yes" : "no");
        applications.terminate(app.processIdentifier);
        if (waitForExit(applications, app.processIdentifier, timeout, clock)) continue;
        log.error("pid %d did not quit within %.1fs — forcing", app.processIdentifier, timeout);
        applications.forceTerminate(app.processIdentifier);
        waitForExit(applications, app.processIdentifier, kForcedWait, clock);
    }
}

bool SingleInstanceGuard::waitForExit(RunningApplications& applications, int processIdentifier,
                                      double timeout, Scheduler& clock) {
    const double deadline = clock.now() + timeout;
    if (applications.isTerminated(processIdentifier)) return true;
    for (;;) {
        // Sums of 50 ms steps fall a few ulps short of the deadline; without the slack a 4.0 s wait
        // would take one more poll.
        if (clock.now() >= deadline - kClockSlack) return false;
        clock.blockingSleep(kPollInterval);
        if (applications.isTerminated(processIdentifier)) return true;
    }
}

} // namespace talvora
