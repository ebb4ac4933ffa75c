#include "overlays/PlaceholderIslandPresenter.h"

namespace talvora {

void PlaceholderIslandPresenter::noteUnavailable() {
    if (noted_) return;
    noted_ = true;
    log_.info("The island overlay is not available in this build; dictations show no overlay in the "
              "notch style");
}

void PlaceholderIslandPresenter::showDictating(std::function<float()>, bool) { noteUnavailable(); }
void PlaceholderIslandPresenter::updateLiveTranscript(const std::string&) { noteUnavailable(); }
void PlaceholderIslandPresenter::showTranscribing() { noteUnavailable(); }
void PlaceholderIslandPresenter::showCleaningUp() { noteUnavailable(); }
void PlaceholderIslandPresenter::showError(const std::string&) { noteUnavailable(); }
void PlaceholderIslandPresenter::showCopyPrompt(const std::string&, CopyPromptReason,
                                                const std::optional<CopyPromptApp>&) {
    noteUnavailable();
}
void PlaceholderIslandPresenter::showUpdateAvailable(const std::string&) { noteUnavailable(); }
void PlaceholderIslandPresenter::endDictation() { noteUnavailable(); }

} // namespace talvora
