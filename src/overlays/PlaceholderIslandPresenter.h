#pragma once

#include "foundation/Log.h"
#include "overlays/IslandPresenter.h"

namespace talvora {

// Stands in for the island until it is built: shows nothing, so the "notch" style shows no dictation
// overlay (the status item still shows progress), and says so once in the log.
class PlaceholderIslandPresenter final : public IslandPresenter {
public:
    void showDictating(std::function<float()> levelProvider, bool canFinish) override;
    void updateLiveTranscript(const std::string& text) override;
    void showTranscribing() override;
    void showCleaningUp() override;
    void showError(const std::string& message) override;
    void showCopyPrompt(const std::string& text, CopyPromptReason reason,
                        const std::optional<CopyPromptApp>& app) override;
    void showUpdateAvailable(const std::string& version) override;
    void endDictation() override;

private:
    void noteUnavailable();

    Logger log_{"Overlays"};
    bool noted_ = false;
};

} // namespace talvora
