#include "services/UpdateManager.h"

#include "KeldrinCore/HttpTransfer.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "platform/Alerts.h"
#include "platform/BundleInfo.h"
#include "platform/Workspace.h"

#include <cmath>

namespace talvora {

namespace {

const Logger& updateManagerLog() {
    static const Logger logger("Updates");
    return logger;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Only https addresses are opened or fetched for a release.
bool isHttpsUrl(const std::string& url) {
    auto parsed = keldrin::HttpUrl::parse(url);
    return parsed && parsed->scheme == "https" && !parsed->hasUserInfo;
}

} // namespace

UpdateManager::UpdateManager(Services services) : services_(std::move(services)) {
    lastCheckDate.setSilently(services_.defaults.dateValue(kLastCheckDateKey));
    auto forward = [this](auto& published) {
        forwarding_.push_back(published.observe([this](const auto&) { changed_.emit(); }));
    };
    forward(updateAvailable);
    forward(latestRelease);
    forward(latestReleaseVersion);
    forward(latestReleaseDate);
    forward(isChecking);
    forward(downloadProgress);
    forward(updateStatus);
    forward(lastCheckDate);
}

UpdateManager::~UpdateManager() {
    firstCheck_.cancel();
    timer_.cancel();
}

// ---- Schedule ----

void UpdateManager::startPeriodicChecks() {
    firstCheck_ = services_.main.after(kFirstCheckDelay, lifetime_.guard([this] { automaticAttempt(); }));
    timer_.cancel();
    timer_ = services_.main.every(kCheckInterval, lifetime_.guard([this] { automaticAttempt(); }));
}

void UpdateManager::automaticAttempt() {
    if (shouldAutoCheck()) checkForUpdates(false);
}

bool UpdateManager::autoCheckEnabled() const { return services_.defaults.boolValue(kAutoCheckEnabledKey).value_or(true); }

void UpdateManager::setAutoCheckEnabled(bool enabled) {
    services_.defaults.set(kAutoCheckEnabledKey, enabled);
    changed_.emit();
}

bool UpdateManager::shouldAutoCheck() const {
    if (!autoCheckEnabled()) return false;
    if (!lastCheckDate()) return true;
    return services_.main.wallNow().timeIntervalSince(*lastCheckDate()) > kAutomaticCheckSpacing;
}

void UpdateManager::setLastCheckDate(Date date) {
    services_.defaults.set(kLastCheckDateKey, date);
    lastCheckDate.set(date);
}

// ---- Checks ----

void UpdateManager::checkForUpdates(bool userInitiated, std::function<void()> finished) {
    const bool tagged = services_.bundle.buildTag && !services_.bundle.buildTag->empty();
    if (!userInitiated && !tagged) {
        if (finished) finished();
        return;
    }
    isChecking.set(true);
    services_.releases.fetch(lifetime_.guard(
        [this, userInitiated, finished = std::move(finished)](Result<std::vector<Release>, Error> result) {
            finishCheck(userInitiated, std::move(result));
            if (finished) finished();
        }));
}

void UpdateManager::finishCheck(bool userInitiated, Result<std::vector<Release>, Error> result) {
    if (!result) {
        updateManagerLog().info("update check failed: %s", result.error().message.c_str());
        // The alert's title says the check failed; its text says why, once.
        if (userInitiated) showErrorAlert(result.error().message);
        isChecking.set(false);
        return;
    }
    setLastCheckDate(services_.main.wallNow());

    const std::string runningText = services_.bundle.shortVersion.value_or("0.0.0");
    const auto running = SemanticVersion::parse(runningText);
    if (!running) {
        updateAvailable.set(false);
        if (userInitiated) showErrorAlert("The current app version does not use semantic versioning.");
        isChecking.set(false);
        return;
    }

    const auto candidates = releaseCandidates(*result, services_.longDate);
    if (candidates.empty()) {
        updateAvailable.set(false);
        latestRelease.set(std::nullopt);
        latestReleaseVersion.set(std::string());
        latestReleaseDate.set(std::string());
        if (userInitiated) showErrorAlert("No semantic version release was found.");
        isChecking.set(false);
        return;
    }

    const ReleaseCandidate& newest = candidates.back();
    std::vector<Release> sinceRunning;
    for (const auto& candidate : candidates)
        if (*running < candidate.version && candidate.version <= newest.version)
            sinceRunning.push_back(candidate.release);
    Release offered = newest.release;
    if (auto notes = release_notes::aggregated(sinceRunning)) offered.body = std::move(*notes);
    latestRelease.set(offered);
    latestReleaseVersion.set(newest.versionString);
    latestReleaseDate.set(newest.releaseDateString);

    const auto& buildTag = services_.bundle.buildTag;
    if ((buildTag && *buildTag == newest.release.tagName) || !(*running < newest.version)) {
        // This build is that release, or newer.
        updateAvailable.set(false);
        if (userInitiated) showUpToDateAlert();
        isChecking.set(false);
        return;
    }

    const double age = services_.main.wallNow().timeIntervalSince(newest.publishedDate) / 86400.0;
    if (age < kStabilityBufferDays) {
        if (userInitiated) {
            updateAvailable.set(true);
            showRecentReleaseAlert(age);
        } else {
            // Offered by a later check, once it is three days old.
            updateAvailable.set(false);
        }
        isChecking.set(false);
        return;
    }

    if (userInitiated) {
        updateAvailable.set(true);
        showUpdateAlert();
    } else {
        const auto skipped = services_.defaults.stringValue(kSkippedVersionKey);
        updateAvailable.set(!(skipped && *skipped == newest.release.tagName));
    }
    isChecking.set(false);
}

void UpdateManager::clearAvailableUpdate() {
    updateAvailable.set(false);
    latestRelease.set(std::nullopt);
    latestReleaseVersion.set(std::string());
    latestReleaseDate.set(std::string());
}

// ---- Post-dictation reminder ----

bool UpdateManager::shouldShowPostTranscriptionReminder() const {
    if (!updateAvailable()) return false;
    if (!latestRelease()) return false;
    if (!(updateStatus() == UpdateStatus::idle())) return false;
    const std::string& tag = latestRelease()->tagName;
    if (auto skipped = services_.defaults.stringValue(kSkippedVersionKey); skipped && *skipped == tag) return false;
    auto remindedVersion = services_.defaults.stringValue(kReminderVersionKey);
    if (!remindedVersion || *remindedVersion != tag) return true;
    auto remindedAt = services_.defaults.dateValue(kReminderDateKey);
    return !remindedAt ||
           services_.main.wallNow().timeIntervalSince(*remindedAt) > kPostTranscriptionReminderInterval;
}

void UpdateManager::markPostTranscriptionReminderShown() {
    if (latestRelease()) rememberReminder(*latestRelease());
}

void UpdateManager::rememberReminder(const Release& release) {
    services_.defaults.set(kReminderVersionKey, release.tagName);
    services_.defaults.set(kReminderDateKey, services_.main.wallNow());
}

// ---- Alerts ----

std::string UpdateManager::versionText(const Release& release) const {
    return latestReleaseVersion().empty() ? release.tagName : "v" + latestReleaseVersion();
}

std::string UpdateManager::ageText(double days) {
    const double hours = std::trunc(24.0 * days);
    if (!(hours >= 1)) return "less than an hour ago";
    long long n;
    std::string unit;
    if (hours > 23) {
        n = static_cast<long long>(std::trunc(days));
        unit = " day";
    } else {
        n = static_cast<long long>(hours);
        unit = " hour";
    }
    return std::to_string(n) + unit + (n == 1 ? "" : "s") + " ago";
}

void UpdateManager::showUpdateAlert() {
    while (latestRelease()) {
        const Release release = *latestRelease();
        Alert alert;
        alert.style = AlertStyle::Informational;
        alert.message = "A New Version is Available";
        alert.informativeText = services_.displayName + " " + versionText(release) + " was released " +
                                latestReleaseDate() + ".\n\nWould you like to download the update?";
        alert.buttons = {"Download Update", "What's New", "Remind Me Later", "Skip This Version"};
        switch (services_.alerts.runModal(alert)) {
        case 0: downloadAndInstall(release); return;
        case 1: showReleaseNotes(release); continue; // then the offer again, as it stands then
        case 2: rememberReminder(release); return;
        case 3:
            services_.defaults.set(kSkippedVersionKey, release.tagName);
            clearAvailableUpdate();
            return;
        default: return;
        }
    }
}

void UpdateManager::showRecentReleaseAlert(double daysSincePublished) {
    while (latestRelease()) {
        const Release release = *latestRelease();
        Alert alert;
        alert.style = AlertStyle::Informational;
        alert.message = "New Release Available";
        alert.informativeText = services_.displayName + " " + versionText(release) + " was released " +
                                ageText(daysSincePublished) +
                                ". It's very recent \u2014 you can download it now or wait a few days for "
                                "stability.\n\nWould you like to download it?";
        alert.buttons = {"Download Now", "What's New", "Wait"};
        const int answer = services_.alerts.runModal(alert);
        if (answer == 0) {
            downloadAndInstall(release);
            return;
        }
        if (answer == 1) {
            showReleaseNotes(release);
            continue;
        }
        // "Wait", or closed: quiet for a day, and no standing offer.
        rememberReminder(release);
        updateAvailable.set(false);
        return;
    }
}

void UpdateManager::showUpToDateAlert() {
    Alert alert;
    alert.style = AlertStyle::Informational;
    alert.message = "You're Up to Date";
    alert.informativeText = "You're running the latest version of " + services_.displayName + ".";
    alert.buttons = {"OK"};
    services_.alerts.runModal(alert);
}

void UpdateManager::showErrorAlert(const std::string& message) {
    Alert alert;
    alert.style = AlertStyle::Warning;
    alert.message = "Update Check Failed";
    alert.informativeText = message;
    alert.buttons = {"OK"};
    services_.alerts.runModal(alert);
}

void UpdateManager::showLatestReleaseNotes() {
    if (latestRelease()) showReleaseNotes(*latestRelease());
}

void UpdateManager::showReleaseNotes(const Release& release) {
    ReleaseNotesWindowContent content;
    content.title = "What's New in " + services_.displayName + " " + versionText(release);
    content.informativeText = "Release notes from the release page.";
    content.paragraphs = release_notes::render(release_notes::body(release.body).value_or(release_notes::kNoNotesText));
    content.offersWebPage = isHttpsUrl(release.htmlUrl);
    if (services_.notesWindow.runModal(content) == ReleaseNotesPresenter::kOpenWebPage && content.offersWebPage)
        openWebPage(release.htmlUrl);
}

void UpdateManager::openWebPage(const std::string& url) {
    if (!isHttpsUrl(url)) {
        updateManagerLog().error("not opening the release page: not an https address");
        return;
    }
    services_.workspace.openURL(url);
}

// ---- Installing ----

void UpdateManager::downloadAndInstall(const Release& release) {
    const ReleaseAsset* archive = nullptr;
    for (const auto& asset : release.assets) {
        if (endsWith(asset.name, kReleaseAssetSuffix)) {
            archive = &asset;
            break;
        }
    }
    if (!archive || !installer_) {
        openWebPage(release.htmlUrl);
        return;
    }
    if (!isHttpsUrl(archive->browserDownloadUrl)) {
        updateManagerLog().error("not downloading %s: its address is not https", release.tagName.c_str());
        return;
    }
    installer_->downloadAndInstall(
        UpdateInstallRequest{release, *archive},
        lifetime_.guard([this](const UpdateStatus& status, std::optional<double> progress) {
            downloadProgress.set(progress);
            updateStatus.set(status);
        }));
}

void UpdateManager::cancelDownload() {
    if (installer_ && !installer_->cancel()) {
        // Too far along to stop: the installer keeps reporting what really happens.
        updateManagerLog().info("the install can no longer be cancelled");
        return;
    }
    downloadProgress.set(std::nullopt);
    updateStatus.set(UpdateStatus::idle());
}

void UpdateManager::resetStatusToIdle() { updateStatus.set(UpdateStatus::idle()); }

} // namespace talvora
