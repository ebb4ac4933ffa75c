#include "ui/settings/UpdatesCard.h"

#include <algorithm>
#include <cmath>

namespace talvora::updates_card {

bool checkButtonEnabled(const State& state) { return !state.isChecking && state.phase == Phase::idle; }

std::string availabilityTitle(const std::string& displayName, const std::string& version) {
    if (version.empty()) return "A new version of " + displayName + " is available!";
    return displayName + " v" + version + " is available!";
}

std::optional<std::string> percentText(const std::optional<double>& progress) {
    if (!progress || !std::isfinite(*progress)) return std::nullopt;
    // Truncated, so 100% only shows once the download is complete; the small allowance keeps binary
    // fractions such as 0.29 (28.999...) from showing one less.
    const double percent = std::clamp(*progress, 0.0, 1.0) * 100.0;
    return std::to_string(static_cast<long long>(std::floor(percent + 1e-9))) + "%";
}

void whatsNew(UpdatesCardService& updater) {
    if (updater.state().hasLatestRelease) updater.showReleaseNotes();
}

void install(UpdatesCardService& updater) {
    if (updater.state().hasLatestRelease) updater.downloadAndInstall();
}

void retry(UpdatesCardService& updater) {
    updater.resetStatusToIdle();
    if (updater.state().hasLatestRelease) updater.downloadAndInstall();
}

} // namespace talvora::updates_card
