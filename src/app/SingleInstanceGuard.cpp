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

SingleInstanceGuard::Outcome SingleInstanceGuard::launch(const BundleInfo& bundle, const std::string& version,
                                                         LaunchRequest request, InstanceChannel& channel,
                                                         RunningApplications& applications, Scheduler& clock,
                                                         const std::string& activationToken) {
    if (!bundle.bundleIdentifier) return Outcome::Run;
    Logger log("SingleInstance");
    const InstanceChannel::Claim claim = channel.claim();
    if (claim == InstanceChannel::Claim::HeldByAnother) {
        const auto running = channel.holderVersion();
        if (running && *running == version) {
            if (channel.handOver(request, activationToken)) {
                logHandedOver(bundle, version, request);
                return Outcome::HandedOver;
            }
            log.error("the running copy did not take the request — replacing it");
        } else if (running) {
            log.info("the running copy is version %s, this is %s — replacing it", running->c_str(),
                     version.c_str());
        } else {
            log.error("the running copy does not answer — replacing it");
        }
    }
    enforce(bundle, applications, clock);
    if (claim == InstanceChannel::Claim::HeldByAnother) {
        // The replaced copy's name comes free when its connection closes, just after it ends.
        const double deadline = clock.now() + kNameReleaseWait;
        InstanceChannel::Claim again = channel.claim();
        while (again == InstanceChannel::Claim::HeldByAnother && clock.now() < deadline - kClockSlack) {
            clock.blockingSleep(kPollInterval);
            again = channel.claim();
        }
        if (again != InstanceChannel::Claim::Claimed)
            log.error("another program keeps this application's name on the session bus; later launches "
                      "cannot reach this copy");
    }
    return Outcome::Run;
}

bool SingleInstanceGuard::handOverOnly(const BundleInfo& bundle, const std::string& version,
                                       LaunchRequest request, InstanceChannel& channel,
                                       const std::string& activationToken) {
    if (!bundle.bundleIdentifier || channel.claim() != InstanceChannel::Claim::HeldByAnother) return false;
    if (channel.holderVersion() != version || !channel.handOver(request, activationToken)) return false;
    logHandedOver(bundle, version, request);
    return true;
}

void SingleInstanceGuard::logHandedOver(const BundleInfo& bundle, const std::string& version,
                                        LaunchRequest request) {
    Logger("SingleInstance")
        .info("%s %s is already running — handed it the request \"%s\"", bundle.bundleIdentifier->c_str(),
              version.c_str(), std::string(launchRequestName(request)).c_str());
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
