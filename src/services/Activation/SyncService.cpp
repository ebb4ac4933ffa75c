#include "services/Activation/SyncService.h"

#include "ShortcutCore/ShortcutSyncPolicy.h"
#include "foundation/SettingsStore.h"
#include "history/DictationStatsStore.h"

#include <cmath>
#include <utility>
#include <vector>

namespace talvora {

namespace {

const char* describe(AccountSyncClient::Failure::Kind kind) {
    switch (kind) {
    case AccountSyncClient::Failure::Kind::Network: return "no answer";
    case AccountSyncClient::Failure::Kind::StaleSettings: return "the service holds newer settings";
    case AccountSyncClient::Failure::Kind::Rejected: return "refused";
    }
    return "failed";
}

} // namespace

SyncService::SyncService(Services services) : s_(std::move(services)) {}

SyncService::~SyncService() {
    endSubscriptions();
    for (auto& [id, stop] : inFlight_) stop.request_stop();
}

std::optional<std::string> SyncService::heldToken() const {
    auto token = s_.sessionToken ? s_.sessionToken() : std::nullopt;
    if (token && token->empty()) return std::nullopt;
    return token;
}

void SyncService::start() {
    if (!heldToken()) return;
    if (!started_) {
        started_ = true;
        statsSubscription_ = s_.stats.observeStats(lifetime_.guard([this](const DictationStats&) {
            statsDebounce_.cancel();
            statsDebounce_ =
                s_.main.after(kStatisticsDebounce, lifetime_.guard([this] { pushRecentActivity(); }));
        }));
        defaultsSubscription_ =
            s_.defaults.observeAll([this, alive = lifetime_.token()](const std::string& key) {
                if (s_.main.isSchedulerThread()) {
                    defaultsChanged(key);
                    return;
                }
                s_.main.post([this, alive, key] {
                    if (alive.lock()) defaultsChanged(key);
                });
            });
    }
    syncNow();
}

void SyncService::defaultsChanged(const std::string& key) {
    if (!started_) return;
    // Our own writes of pulled values are not edits of this device's user.
    if (!writingPulledSettings_ && SyncedSettings::isSyncedKey(key)) localEdits_.insert(key);
    defaultsDebounce_.cancel();
    defaultsDebounce_ =
        s_.main.after(kDefaultsDebounce, lifetime_.guard([this] { pushSettingsIfChanged(); }));
}

void SyncService::endSubscriptions() {
    statsSubscription_.disconnect();
    defaultsSubscription_.disconnect();
    statsDebounce_.cancel();
    defaultsDebounce_.cancel();
}

void SyncService::stop() {
    endSubscriptions();
    started_ = false;
    for (auto& [id, stop] : inFlight_) stop.request_stop();
    inFlight_.clear();
    lastPushedSettingsPayload_.reset();
    localEdits_.clear();
    lastSyncAt.set(std::nullopt);
    isSyncing.set(false);
}

void SyncService::clearAccountState() {
    s_.defaults.remove(settingsStampKey);
    s_.defaults.remove(settingsPushedKey);
    lastPushedSettingsPayload_.reset();
    s_.stats.clearRemoteDays();
}

bool SyncService::track(Body body) {
    auto token = heldToken();
    if (!token) return false;
    const Uuid id = Uuid::random();
    std::stop_source stop;
    inFlight_.emplace(id, stop);
    Finish finish = lifetime_.guard([this, id, captured = *token](bool succeeded) {
        auto it = inFlight_.find(id);
        // Gone when stop() abandoned the request: nothing of it counts any more.
        if (it == inFlight_.end()) return;
        const bool cancelled = it->second.stop_requested();
        inFlight_.erase(it);
        if (succeeded && !cancelled && heldToken() == captured) lastSyncAt.set(s_.main.wallNow());
    });
    body(*token, stop.get_token(), std::move(finish));
    return true;
}

bool SyncService::syncNow() {
    if (isSyncing()) return false;
    isSyncing.set(true);
    const bool started = track([this](const std::string& token, std::stop_token stop, Finish finish) {
        s_.client.fetchState(
            token, stop,
            lifetime_.guard([this, token, stop,
                             finish](Result<AccountSyncClient::State, AccountSyncClient::Failure> state) {
                if (stop.stop_requested()) return;
                if (!state) {
                    log_.info("sync pass: the state request failed (%s)", describe(state.error().kind));
                    isSyncing.set(false);
                    finish(false);
                    return;
                }
                if (heldToken() != token) {
                    // Another session began meanwhile: this answer belongs to the old one.
                    isSyncing.set(false);
                    finish(true);
                    return;
                }
                s_.stats.setRemoteDays(state->days);
                applyRemoteSettingsIfNewer(state->settings);
                s_.client.pushActivity(
                    s_.stats.localDayBuckets(), token, stop,
                    lifetime_.guard([this, stop, finish](Result<void, AccountSyncClient::Failure> pushed) {
                        if (stop.stop_requested()) return;
                        if (!pushed) {
                            log_.info("sync pass: the activity push failed (%s)",
                                      describe(pushed.error().kind));
                            isSyncing.set(false);
                            finish(false);
                            return;
                        }
                        pushSettingsIfChanged();
                        isSyncing.set(false);
                        finish(true);
                    }));
            }));
    });
    if (!started) isSyncing.set(false);
    return started;
}

void SyncService::pushRecentActivity() {
    auto days = s_.stats.localDayBuckets(kRecentActivityDays);
    if (days.empty()) return;
    track([this, days = std::move(days)](const std::string& token, std::stop_token stop, Finish finish) {
        s_.client.pushActivity(
            days, token, stop,
            lifetime_.guard([this, stop, finish](Result<void, AccountSyncClient::Failure> pushed) {
                if (stop.stop_requested()) return;
                if (!pushed) log_.info("activity push failed (%s)", describe(pushed.error().kind));
                finish(pushed.ok());
            }));
    });
}

void SyncService::pushSettingsIfChanged() {
    SyncedSettings::Map snapshot = SyncedSettings::snapshot(s_.defaults);
    if (snapshot.empty()) return;
    auto payload = SyncedSettings::encode(snapshot);
    if (!payload || payload == lastPushedSettings()) return;
    const auto updatedAt = static_cast<std::int64_t>(std::floor(s_.main.wallNow().secondsSince1970));
    track([this, payload = *payload, snapshot = std::move(snapshot),
           updatedAt](const std::string& token, std::stop_token stop, Finish finish) {
        s_.client.putSettings(payload, updatedAt, token, stop,
                              lifetime_.guard([this, payload, snapshot, updatedAt, token, stop,
                                               finish](Result<void, AccountSyncClient::Failure> pushed) {
                                  if (stop.stop_requested()) return;
                                  if (!pushed) {
                                      // A refusal, newer settings on the service included, is a failed push:
                                      // nothing is recorded, and the next pass pulls first and pushes what
                                      // still differs.
                                      log_.info("settings push failed (%s)", describe(pushed.error().kind));
                                      finish(false);
                                      return;
                                  }
                                  if (heldToken() == token) {
                                      setLastPushedSettings(payload);
                                      s_.defaults.set(settingsStampKey, updatedAt);
                                      // Edits made after the snapshot are still unpushed.
                                      const SyncedSettings::Map now = SyncedSettings::snapshot(s_.defaults);
                                      std::erase_if(localEdits_, [&](const std::string& key) {
                                          auto sent = snapshot.find(key);
                                          auto current = now.find(key);
                                          if (sent == snapshot.end() || current == now.end())
                                              return sent == snapshot.end() && current == now.end();
                                          return sent->second == current->second;
                                      });
                                  }
                                  finish(true);
                              }));
    });
}

bool SyncService::hasUnpushedLocalEdit(const std::string& key, const SyncedSettings::Map& local,
                                       const std::optional<SyncedSettings::Map>& lastPushed) const {
    if (lastPushed) {
        // A value that differs from the one last agreed with the service was changed here since.
        auto current = local.find(key);
        if (current == local.end()) return false;
        auto agreed = lastPushed->find(key);
        return agreed == lastPushed->end() || !(agreed->second == current->second);
    }
    // Nothing agreed yet (a first pass on this device): the service's settings win, apart from what
    // the user changed since the sync started.
    return localEdits_.count(key) > 0;
}

void SyncService::applyRemoteSettingsIfNewer(const std::optional<AccountSyncClient::SettingsBlob>& settings) {
    if (!settings) return;
    const std::int64_t stamp = s_.defaults.intValue(settingsStampKey).value_or(0);
    if (!(stamp < settings->updatedAt)) return;
    auto pulled = SyncedSettings::decode(settings->payload);
    if (!pulled) {
        // Tried again at the next pass; nothing of it is written.
        log_.error("the account's settings cannot be read: %s", pulled.error().c_str());
        return;
    }

    std::optional<SyncedSettings::Map> lastPushed;
    if (auto text = lastPushedSettings())
        if (auto decoded = SyncedSettings::decode(*text)) lastPushed = std::move(*decoded);
    const SyncedSettings::Map local = SyncedSettings::snapshot(s_.defaults);

    SyncedSettings::Map recorded;
    SyncedSettings::Map writes;
    for (const auto& [key, value] : *pulled) {
        if (!SyncedSettings::isSyncedKey(key)) continue;
        recorded.emplace(key, value);
        if (!SyncedSettings::accepts(key, value)) {
            log_.error("the account's value of %s is not one this device can use; it was left out",
                       key.c_str());
            continue;
        }
        // An edit made here and not pushed yet is newer than anything the service holds.
        if (hasUnpushedLocalEdit(key, local, lastPushed)) continue;
        writes.emplace(key, value);
    }

    // The bindings that would then run must not compete for the same input: either all pulled
    // bindings are written or none.
    std::map<std::string, Data> pulledBindings;
    std::map<std::string, Data> localBindings;
    for (const char* key : ShortcutSyncPolicy::bindingKeys) {
        if (auto it = writes.find(key); it != writes.end() && it->second.asData())
            pulledBindings.emplace(key, *it->second.asData());
        if (auto data = s_.defaults.dataValue(key)) localBindings.emplace(key, std::move(*data));
    }
    if (!pulledBindings.empty() &&
        !ShortcutSyncPolicy::canApplyPulledBindings(pulledBindings, localBindings)) {
        log_.info("the account's shortcuts would collide here; this device keeps its own");
        for (const char* key : ShortcutSyncPolicy::bindingKeys) writes.erase(key);
    }

    writingPulledSettings_ = true;
    for (const auto& [key, value] : writes) value.write(s_.defaults, key);
    writingPulledSettings_ = false;

    s_.defaults.set(settingsStampKey, settings->updatedAt);
    setLastPushedSettings(SyncedSettings::encode(recorded));
}

std::optional<std::string> SyncService::lastPushedSettings() const {
    if (lastPushedSettingsPayload_) return lastPushedSettingsPayload_;
    return s_.defaults.stringValue(settingsPushedKey);
}

void SyncService::setLastPushedSettings(std::optional<std::string> payload) {
    lastPushedSettingsPayload_ = payload;
    if (payload)
        s_.defaults.set(settingsPushedKey, std::move(*payload));
    else
        s_.defaults.remove(settingsPushedKey);
}

} // namespace talvora
