#pragma once

#include "ShortcutCore/RecordingTriggerMode.h"

#include <string>

namespace talvora {

// The floating pill as the overlay presenter drives it (RecordingOverlayManager). Every operation may
// be called from any thread; its effect follows on the main thread, in call order.
class PillPresenter {
public:
    virtual ~PillPresenter() = default;

    // A dictation starts: the dots while the microphone starts, the level once audio flows.
    virtual void showInitializing(RecordingTriggerMode mode, bool isCommandMode) = 0;
    virtual void showRecording(RecordingTriggerMode mode, bool isCommandMode) = 0;
    // From the dots to the level in one animation, keeping hover, live text and level. Shows nothing
    // when no pill is on screen.
    virtual void transitionToRecording(RecordingTriggerMode mode, bool isCommandMode) = 0;
    // A held dictation went hands-free (or one is being prepared): only the controls change.
    virtual void setRecordingTriggerMode(RecordingTriggerMode mode, bool animated) = 0;
    virtual void updateAudioLevel(float level) = 0;
    virtual void updatePartialTranscript(const std::string& text) = 0;
    virtual void showTranscribing() = 0;
    // Toasts that close the pill by themselves: an error for 6 s, the notices for 2 s.
    virtual void showError(const std::string& message) = 0;
    virtual void showBasicCleanupNotice(const std::string& message) = 0;
    virtual void showDismissedHint() = 0;
    // A dictation's notice, said whole (on as many lines as it takes) and closing the pill after
    // `seconds`.
    virtual void showNotice(const std::string& message, double seconds) = 0;
    virtual void showUpdateAvailable(const std::string& version) = 0;
    // Closes the pill, if it is on screen.
    virtual void dismiss() = 0;
};

} // namespace talvora
