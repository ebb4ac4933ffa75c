#pragma once

#include "foundation/Date.h"
#include "foundation/Lifetime.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"
#include "foundation/Uuid.h"
#include "services/Activation/AccountSyncClient.h"
#include "services/Activation/SyncedSettings.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

namespace talvora {

class DictationStatsStore;
class SettingsStore;

// Keeps a signed-in user's synced preferences and daily dictation counts in step with the account
// service. It runs while a session token is held: a pass on start (and on request) pulls the other
// devices' day counts and newer settings, then pushes all local days and the settings when they
// changed; while started, settled statistics changes push the last three days and settled changes of
// the user defaults push the settings. Failures are not shown; the last successful request's time is.
// Main thread only.
class SyncService {
public:
    static constexpr double kStatisticsDebounce = 20.0;
    static constexpr double kDefaultsDebounce = 5.0;
    static constexpr size_t kRecentActivityDays = 3;
    // The `updated_at` of the settings last applied from or accepted by the service (integer).
    static constexpr const char* settingsStampKey = "settings_sync_stamp";
    // The settings payload last pushed, or last applied from the service (string).
    static constexpr const char* settingsPushedKey = "settings_sync_pushed_payload";

    struct Services {
        Scheduler& main;
        SettingsStore& defaults;
        DictationStatsStore& stats;
        AccountSyncClient& client;
        // The session token held now; nothing (or an empty text) while signed out.
        std::function<std::optional<std::string>()> sessionToken;
    };

    explicit SyncService(Services services);
    ~SyncService();
    SyncService(const SyncService&) = delete;
    SyncService& operator=(const SyncService&) = delete;

    // Subscribes to the statistics and the user defaults (once) and runs a pass; does nothing while
    // signed out. Call at launch when a token is stored and whenever one becomes stored.
    void start();
    // Ends the subscriptions and abandons every outstanding request; keeps the bookkeeping keys.
    void stop();
    // Starts one pass; false when one already runs or no session is held.
    bool syncNow();
    // Forgets what the account left here: the bookkeeping keys and the other devices' day counts.
    void clearAccountState();

    // When a request last succeeded for the session still held; absent at launch and after stop().
    Published<std::optional<Date>> lastSyncAt;
    // True while a pass runs.
    Published<bool> isSyncing{false};

    bool isStarted() const { return started_; }
    size_t requestsInFlight() const { return inFlight_.size(); }

private:
    using Finish = std::function<void(bool succeeded)>;
    using Body = std::function<void(const std::string& token, std::stop_token stop, Finish finish)>;

    std::optional<std::string> heldToken() const;
    bool track(Body body);
    void pushRecentActivity();
    void pushSettingsIfChanged();
    void applyRemoteSettingsIfNewer(const std::optional<AccountSyncClient::SettingsBlob>& settings);
    bool hasUnpushedLocalEdit(const std::string& key, const SyncedSettings::Map& local,
                              const std::optional<SyncedSettings::Map>& lastPushed) const;
    void defaultsChanged(const std::string& key);
    std::optional<std::string> lastPushedSettings() const;
    void setLastPushedSettings(std::optional<std::string> payload);
    void endSubscriptions();

    Services s_;
    Logger log_{"Sync"};
    Connection statsSubscription_;
    Connection defaultsSubscription_;
    Cancellable statsDebounce_;
    Cancellable defaultsDebounce_;
    bool started_ = false;
    std::map<Uuid, std::stop_source> inFlight_;
    std::optional<std::string> lastPushedSettingsPayload_;
    // Synced keys changed on this device since they were last pushed, as seen while started; they
    // matter until something was agreed with the service.
    std::set<std::string> localEdits_;
    bool writingPulledSettings_ = false;
    Lifetime lifetime_;
};

} // namespace talvora
