#pragma once

#include "foundation/Date.h"
#include "foundation/Signal.h"

#include <functional>
#include <optional>
#include <string>

namespace talvora {

// What the General tab's Updates card shows of the updater, and what it asks of it. The updater
// implements this; until it does, the tab shows no Updates card.
class UpdatesCardService {
public:
    enum class Phase { idle, downloading, installing, readyToRelaunch, error };
    struct State {
        bool autoCheckEnabled = true;
        bool isChecking = false;
        std::optional<Date> lastCheckDate;
        bool updateAvailable = false;
        Phase phase = Phase::idle;
        std::string errorMessage;               // for Phase::error
        std::optional<double> downloadProgress; // 0 to 1
        bool hasLatestRelease = false;
        std::string latestReleaseVersion; // may be empty
    };

    virtual ~UpdatesCardService() = default;
    virtual State state() const = 0;
    // Calls `changed` whenever the state changes.
    [[nodiscard]] virtual Connection observe(std::function<void()> changed) = 0;

    virtual void setAutoCheckEnabled(bool enabled) = 0;
    // A user-initiated check, which reports its own outcome to the user. Returns at once.
    virtual void checkForUpdates() = 0;
    // These act on the latest known release.
    virtual void showReleaseNotes() = 0;
    virtual void downloadAndInstall() = 0;
    virtual void cancelDownload() = 0;
    virtual void resetStatusToIdle() = 0;
};

namespace updates_card {

using State = UpdatesCardService::State;
using Phase = UpdatesCardService::Phase;

// "Check for Updates Now" is pressable only while no check runs and no update is under way or failed.
bool checkButtonEnabled(const State& state);
// The idle row's title.
std::string availabilityTitle(const std::string& displayName, const std::string& version);
// The downloaded share in whole percent, truncated ("42%" for 0.427); nothing without a progress value.
std::optional<std::string> percentText(const std::optional<double>& progress);

// The panel's buttons; each does nothing without a known release, except that Retry still returns to idle.
void whatsNew(UpdatesCardService& updater);
void install(UpdatesCardService& updater);
void retry(UpdatesCardService& updater);

} // namespace updates_card
} // namespace talvora
