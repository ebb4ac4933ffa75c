#pragma once

#include "foundation/Date.h"
#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"
#include "services/ReleaseNotes.h"
#include "services/ReleaseSource.h"
#include "services/ReleaseVersions.h"
#include "services/UpdateInstalling.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

class AlertPresenter;
class SettingsStore;
class Workspace;
struct BundleInfo;

// Looks for newer releases on a schedule and when the user asks, offers the newest one (automatic offers
// only once a release is three days old, and not a version the user skipped), shows the update alerts and
// the release notes, gates the short reminder after a dictation, and starts or cancels the installer,
// whose progress it publishes. Main thread only.
class UpdateManager {
public:
    static constexpr double kFirstCheckDelay = 5.0;
    static constexpr double kCheckInterval = 3600.0;
    // An automatic check goes to the network only this long after the last one that got a release list.
    static constexpr double kAutomaticCheckSpacing = 7 * 86400.0;
    // Automatic checks do not offer a release younger than this many days.
    static constexpr double kStabilityBufferDays = 3.0;
    static constexpr double kPostTranscriptionReminderInterval = 86400.0;

    // User-defaults keys.
    static constexpr const char* kAutoCheckEnabledKey = "updateAutoCheckEnabled";
    static constexpr const char* kLastCheckDateKey = "updateLastCheckDate";
    static constexpr const char* kSkippedVersionKey = "updateSkippedVersion";
    static constexpr const char* kReminderVersionKey = "updateLastPostTranscriptionReminderVersion";
    static constexpr const char* kReminderDateKey = "updateLastPostTranscriptionReminderDate";

    struct Services {
        Scheduler& main;
        SettingsStore& defaults;
        AlertPresenter& alerts;
        Workspace& workspace;
        // "TalvoraBuildTag" (automatic checks only with one) and the running version.
        const BundleInfo& bundle;
        ReleaseSource& releases;
        ReleaseNotesPresenter& notesWindow;
        std::string displayName;
        // A day as a long local date ("March 5, 2025").
        std::function<std::string(Date)> longDate;
    };

    explicit UpdateManager(Services services);
    ~UpdateManager();
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    // The installer the download buttons start; none until one is connected (the buttons then open the
    // release's web page).
    void setInstaller(UpdateInstalling* installer) { installer_ = installer; }

    // The first automatic attempt 5 s from now, then one every hour; a second call replaces the schedule.
    void startPeriodicChecks();
    // True once startPeriodicChecks() has run.
    bool isCheckingPeriodically() const { return timer_.isValid() && !timer_.isCancelled(); }

    // Fetches the releases and decides what to offer. A user-initiated check always ends with exactly one
    // alert (update, recent release, up to date or error); an automatic one shows none and drops its
    // failures. Returns at once; `finished` runs when the check is over.
    void checkForUpdates(bool userInitiated, std::function<void()> finished = nullptr);

    bool autoCheckEnabled() const;
    void setAutoCheckEnabled(bool enabled);

    // The reminder after a dictation: an offer stands, nothing is being installed, the release is not
    // skipped, and no reminder for it was shown in the last day.
    bool shouldShowPostTranscriptionReminder() const;
    void markPostTranscriptionReminderShown();

    // The offer as an alert: download, the notes, remind later or skip.
    void showUpdateAlert();
    // The release-notes window for the newest release.
    void showLatestReleaseNotes();
    // Installs the release's archive; without one (or without an installer) its web page opens instead.
    void downloadAndInstall(const Release& release);
    void cancelDownload();
    // Back to idle after a failed install (the Updates card's Retry).
    void resetStatusToIdle();

    // "2 days ago", "5 hours ago", "less than an hour ago".
    static std::string ageText(double days);

    Published<bool> updateAvailable{false};
    // The newest release of the last check that found any, with the notes of every release since the
    // running version as its body.
    Published<std::optional<Release>> latestRelease{std::nullopt};
    Published<std::string> latestReleaseVersion{std::string()};
    Published<std::string> latestReleaseDate{std::string()};
    Published<bool> isChecking{false};
    Published<std::optional<double>> downloadProgress{std::nullopt};
    Published<UpdateStatus> updateStatus{UpdateStatus::idle()};
    Published<std::optional<Date>> lastCheckDate{std::nullopt};

    // Called after any published value changed.
    [[nodiscard]] Connection observe(std::function<void()> changed) { return changed_.connect(std::move(changed)); }

private:
    enum class Answer { download, whatsNew, remindLater, skip, other };

    void automaticAttempt();
    bool shouldAutoCheck() const;
    void finishCheck(bool userInitiated, Result<std::vector<Release>, Error> result);
    void setLastCheckDate(Date date);
    void clearAvailableUpdate();
    std::string versionText(const Release& release) const;
    void showRecentReleaseAlert(double daysSincePublished);
    void showUpToDateAlert();
    void showErrorAlert(const std::string& message);
    void showReleaseNotes(const Release& release);
    void rememberReminder(const Release& release);
    void openWebPage(const std::string& url);

    Services services_;
    UpdateInstalling* installer_ = nullptr;
    Cancellable firstCheck_;
    Cancellable timer_;
    Signal<> changed_;
    std::vector<Connection> forwarding_;
    Lifetime lifetime_;
};

} // namespace talvora
