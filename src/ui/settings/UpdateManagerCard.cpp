#include "ui/settings/UpdateManagerCard.h"

namespace talvora {

namespace {

UpdatesCardService::Phase phaseOf(UpdateStatus::Phase phase) {
    using Phase = UpdatesCardService::Phase;
    switch (phase) {
    case UpdateStatus::Phase::downloading: return Phase::downloading;
    case UpdateStatus::Phase::installing: return Phase::installing;
    case UpdateStatus::Phase::readyToRelaunch: return Phase::readyToRelaunch;
    case UpdateStatus::Phase::error: return Phase::error;
    case UpdateStatus::Phase::idle: break;
    }
    return Phase::idle;
}

} // namespace

UpdatesCardService::State UpdateManagerCard::state() const {
    State state;
    state.autoCheckEnabled = updates_.autoCheckEnabled();
    state.isChecking = updates_.isChecking();
    state.lastCheckDate = updates_.lastCheckDate();
    state.updateAvailable = updates_.updateAvailable();
    state.phase = phaseOf(updates_.updateStatus().phase);
    state.errorMessage = updates_.updateStatus().message;
    state.downloadProgress = updates_.downloadProgress();
    state.hasLatestRelease = updates_.latestRelease().has_value();
    state.latestReleaseVersion = updates_.latestReleaseVersion();
    return state;
}

Connection UpdateManagerCard::observe(std::function<void()> changed) { return updates_.observe(std::move(changed)); }

void UpdateManagerCard::downloadAndInstall() {
    if (updates_.latestRelease()) updates_.downloadAndInstall(*updates_.latestRelease());
}

} // namespace talvora
