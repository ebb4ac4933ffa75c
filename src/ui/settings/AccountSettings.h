#pragma once

#include "foundation/Date.h"
#include "foundation/Signal.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

class ActivationManager;

// The sync service as the Account page sees it. Main thread.
class AccountSync {
public:
    virtual ~AccountSync() = default;
    // When a sync request last succeeded in this session; nothing since launch and after stop().
    virtual std::optional<Date> lastSyncAt() const = 0;
    // True while a sync pass runs.
    virtual bool isSyncing() const = 0;
    // Starts a pass; isSyncing() is true at once and turns false when the pass ends, well or not.
    virtual void syncNow() = 0;
    // Ends the subscriptions and the outstanding requests; lastSyncAt() becomes nothing.
    virtual void stop() = 0;
    // `changed` runs after lastSyncAt() or isSyncing() changed.
    [[nodiscard]] virtual Connection observeChanges(std::function<void()> changed) = 0;
};

// The Account page's logic: what it shows for the session and the sync, and its two buttons. It keeps
// no state of its own. Main thread.
class AccountPane {
public:
    static constexpr const char* kSyncHeader = "Sync";
    static constexpr const char* kSyncFooter =
        "Syncs daily word and dictation counts plus your preferences, so a new computer starts out "
        "configured like this one. Your dictation history stays here, and transcripts, audio and your "
        "dictionary never leave this computer.";
    static constexpr const char* kSignOutFooter = "Your local history and stats stay put.";
    static constexpr const char* kLastSyncLabel = "Last sync";
    static constexpr const char* kNotYet = "Not yet";

    // `manager` or `sync` may be null (no session: signed out; no sync service: nothing to sync).
    // `localeIdentifier` gives the session's locale when a time is written; `timeZone` empty: the system's.
    AccountPane(ActivationManager* manager, AccountSync* sync, std::function<std::string()> localeIdentifier,
                std::string timeZone = {});
    AccountPane(const AccountPane&) = delete;
    AccountPane& operator=(const AccountPane&) = delete;

    bool signedIn() const;
    // "Not yet", or the time of the last successful sync as the locale writes a medium date and a short time.
    std::string lastSyncText() const;
    bool isSyncing() const;
    std::string syncButtonTitle() const { return isSyncing() ? "Syncing\u2026" : "Sync Now"; }
    bool syncButtonEnabled() const { return signedIn() && !isSyncing(); }

    void syncNow();
    // No confirmation: the sync stops, then the session ends (which clears the sync's account state).
    void signOut();

    // Fires after anything the page shows changed: the sign-in state or the sync's state.
    Signal<> changed;

    static std::string lastSyncText(std::optional<Date> lastSyncAt, const std::string& locale,
                                    const std::string& timeZone);
    static std::string signedOutText(const std::string& displayName);

private:
    ActivationManager* manager_;
    AccountSync* sync_;
    std::function<std::string()> localeIdentifier_;
    std::string timeZone_;
    std::vector<Connection> subscriptions_;
};

} // namespace talvora
