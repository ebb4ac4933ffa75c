#pragma once

#include "foundation/Result.h"
#include "history/DayBucket.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora {

// What the settings and activity sync needs of the account service: the account's state (the other
// devices' day counts and the stored settings), a settings push and an activity push. Each call
// answers once, on the main thread, unless its stop token was requested first.
class AccountSyncClient {
public:
    // The synced preferences as the service stores them: the payload text and when it was written
    // (whole seconds since 1970 UTC).
    struct SettingsBlob {
        std::string payload;
        std::int64_t updatedAt = 0;
        bool operator==(const SettingsBlob&) const = default;
    };
    struct State {
        std::vector<DayBucket> days;
        std::optional<SettingsBlob> settings;
    };
    struct Failure {
        enum class Kind {
            // No answer came (no connection, time-out, cancelled).
            Network,
            // The service refused the settings because it holds newer ones.
            StaleSettings,
            // Any other refusal or an answer that could not be read.
            Rejected,
        };
        Kind kind = Kind::Network;
        std::string description;
    };
    using StateDone = std::function<void(Result<State, Failure>)>;
    using Done = std::function<void(Result<void, Failure>)>;

    virtual ~AccountSyncClient() = default;

    // The state without the counts this device pushed itself.
    virtual void fetchState(const std::string& token, std::stop_token stop, StateDone done) = 0;
    virtual void putSettings(const std::string& payload, std::int64_t updatedAt, const std::string& token,
                             std::stop_token stop, Done done) = 0;
    // Adds or replaces this device's counts of the given days.
    virtual void pushActivity(const std::vector<DayBucket>& days, const std::string& token,
                              std::stop_token stop, Done done) = 0;
};

} // namespace talvora
