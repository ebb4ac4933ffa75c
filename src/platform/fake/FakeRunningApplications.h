#pragma once

#include "foundation/Scheduler.h"
#include "platform/RunningApplications.h"

#include <functional>
#include <map>
#include <vector>

namespace talvora {

// Scripted running copies. Each copy can quit on the terminate request, after a number of polls, only
// when forced, or never.
class FakeRunningApplications : public RunningApplications {
public:
    struct Copy {
        RunningApplication app;
        bool quitsOnTerminate = true;
        int pollsUntilQuit = 0; // after the terminate request
        bool survivesForce = false;
    };

    int ownPid = 100;
    std::vector<Copy> copies;
    std::vector<std::pair<std::string, int>> calls; // ("terminate"|"force", pid)
    bool bundleOnDisk = true;
    // When set, the time of each call in `calls` is kept in `callTimes`.
    const Scheduler* clock = nullptr;
    std::vector<double> callTimes;
    int listings = 0;

    int currentProcessIdentifier() const override { return ownPid; }

    std::vector<RunningApplication> applications(const std::string& bundleIdentifier) override {
        ++listings;
        std::vector<RunningApplication> out;
        for (auto& c : copies)
            if (c.app.bundleIdentifier && *c.app.bundleIdentifier == bundleIdentifier) out.push_back(c.app);
        return out;
    }

    bool isTerminated(int pid) override {
        Copy* c = find(pid);
        if (!c) return true;
        if (!c->app.isTerminated && terminateRequested_[pid] && c->quitsOnTerminate) {
            if (c->pollsUntilQuit <= 0)
                c->app.isTerminated = true;
            else
                --c->pollsUntilQuit;
        }
        return c->app.isTerminated;
    }

    bool terminate(int pid) override {
        record("terminate", pid);
        terminateRequested_[pid] = true;
        return find(pid) != nullptr;
    }

    bool forceTerminate(int pid) override {
        record("force", pid);
        if (Copy* c = find(pid); c && !c->survivesForce) c->app.isTerminated = true;
        return find(pid) != nullptr;
    }

    bool currentBundleOnDisk() override { return bundleOnDisk; }

private:
    void record(const char* what, int pid) {
        calls.emplace_back(what, pid);
        if (clock) callTimes.push_back(clock->now());
    }
    Copy* find(int pid) {
        for (auto& c : copies)
            if (c.app.processIdentifier == pid) return &c;
        return nullptr;
    }
    std::map<int, bool> terminateRequested_;
};

} // namespace talvora
