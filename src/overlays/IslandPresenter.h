#pragma once

#include "context/CopyPromptApp.h"
#include "context/CopyPromptReason.h"

#include <functional>
#include <optional>
#include <string>

namespace talvora {

// The island at the top centre of the screen, as the overlay presenter drives it for the "notch"
// style. Main thread only; every operation acts at once.
class IslandPresenter {
public:
    virtual ~IslandPresenter() = default;

    // A dictation records: the island pulls the input level from `levelProvider` as it draws, and
    // offers the finish control when `canFinish` (a hands-free dictation).
    virtual void showDictating(std::function<float()> levelProvider, bool canFinish) = 0;
    virtual void updateLiveTranscript(const std::string& text) = 0;
    virtual void showTranscribing() = 0;
    virtual void showCleaningUp() = 0;
    virtual void showError(const std::string& message) = 0;
    // A notice in the error banner's place, said whole (on as many lines as it takes) for `seconds`.
    virtual void showNotice(const std::string& message, double seconds) = 0;
    // The copy card, in the island's own place of the copy prompt.
    // `note`: a line under the card's title; empty for none.
    virtual void showCopyPrompt(const std::string& text, CopyPromptReason reason,
                                const std::optional<CopyPromptApp>& app, const std::string& note) = 0;
    virtual void showUpdateAvailable(const std::string& version) = 0;
    // Clears the dictation and returns the island to rest.
    virtual void endDictation() = 0;
};

} // namespace talvora
