#pragma once

#include "services/Activation/AccountSyncClient.h"

#include <vector>

namespace talvora::testing {

// Records each request; the test answers it through the kept callback.
class FakeAccountSyncClient : public AccountSyncClient {
public:
    struct StateCall {
        std::string token;
        std::stop_token stop;
        StateDone done;
    };
    struct SettingsCall {
        std::string payload;
        std::int64_t updatedAt = 0;
        std::string token;
        std::stop_token stop;
        Done done;
    };
    struct ActivityCall {
        std::vector<DayBucket> days;
        std::string token;
        std::stop_token stop;
        Done done;
    };

    void fetchState(const std::string& token, std::stop_token stop, StateDone done) override {
        stateCalls.push_back({token, stop, std::move(done)});
    }
    void putSettings(const std::string& payload, std::int64_t updatedAt, const std::string& token,
                     std::stop_token stop, Done done) override {
        settingsCalls.push_back({payload, updatedAt, token, stop, std::move(done)});
    }
    void pushActivity(const std::vector<DayBucket>& days, const std::string& token, std::stop_token stop,
                      Done done) override {
        activityCalls.push_back({days, token, stop, std::move(done)});
    }

    size_t requestCount() const { return stateCalls.size() + settingsCalls.size() + activityCalls.size(); }

    static auto failure(Failure::Kind kind) { return fail(Failure{kind, "test failure"}); }

    std::vector<StateCall> stateCalls;
    std::vector<SettingsCall> settingsCalls;
    std::vector<ActivityCall> activityCalls;
};

} // namespace talvora::testing
