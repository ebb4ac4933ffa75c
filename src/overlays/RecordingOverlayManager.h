#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "overlays/OverlayCursorMonitor.h"
#include "overlays/PillPanel.h"
#include "overlays/PillPresenter.h"
#include "overlays/RecordingOverlayState.h"

#include <functional>
#include <memory>

namespace talvora {

class GlobalPointer;
class Screens;
class SettingsStore;

// The floating pill: a small capsule above all windows at one of nine places on the overlay display.
// It shows a dictation starting, the microphone level (with discard and finish controls under the
// pointer), optionally the live transcript above or below the capsule, transcribing, short toasts and
// an update button. It owns the pill's window, its state and every timer; the views only read the
// state and report presses through the three callbacks.
//
// The entry points may be called from any thread: each does its work in a block posted to the main
// scheduler, in call order. Everything else runs on the main thread; every delayed step holds the
// manager weakly.
class RecordingOverlayManager final : public PillPresenter {
public:
    using PanelFactory = std::function<std::unique_ptr<PillPanel>()>;

    struct Services {
        Scheduler& main;
        // Reads "live_transcript_preview", "pill_position" and "overlay_display_id".
        const SettingsStore& defaults;
        const Screens& screens;
        // Hover, watched only while the pill is on screen.
        GlobalPointer& pointer;
        PanelFactory makePanel;
    };

    static constexpr const char* livePreviewStorageKey = "live_transcript_preview";
    static constexpr double errorToastSeconds = 6.0;
    static constexpr double noticeToastSeconds = 2.0;
    // The pointer must stay away this long before a hovered pill narrows again.
    static constexpr double hoverExitDelay = 0.28;

    explicit RecordingOverlayManager(Services services);
    ~RecordingOverlayManager() override;
    RecordingOverlayManager(const RecordingOverlayManager&) = delete;
    RecordingOverlayManager& operator=(const RecordingOverlayManager&) = delete;

    void showInitializing(RecordingTriggerMode mode, bool isCommandMode) override;
    void showRecording(RecordingTriggerMode mode, bool isCommandMode) override;
    void transitionToRecording(RecordingTriggerMode mode, bool isCommandMode) override;
    void setRecordingTriggerMode(RecordingTriggerMode mode, bool animated) override;
    // One posted assignment per chunk: no frame is computed.
    void updateAudioLevel(float level) override;
    // Dropped unless live preview was on when the dictation started. The panel is laid out again only
    // when the transcript area comes or goes.
    void updatePartialTranscript(const std::string& text) override;
    void showTranscribing() override;
    // The message is cut to 90 characters on the calling thread.
    void showError(const std::string& message) override;
    void showBasicCleanupNotice(const std::string& message) override;
    void showDismissedHint() override;
    void showNotice(const std::string& message, double seconds) override;
    void showUpdateAvailable(const std::string& version) override;
    void dismiss() override;

    // Called on the main thread when the pill's controls are pressed; unset ones do nothing.
    std::function<void()> onStopButtonPressed;
    std::function<void()> onUpdateOverlayPressed;
    std::function<void()> onCancelPressed;

    // For checks.
    const RecordingOverlayState& state() const { return state_; }
    bool isShowing() const { return panel_ != nullptr; }
    bool isWatchingPointer() const { return hoverMonitor_.isRunning(); }

private:
    void showDictation(RecordingTriggerMode mode, bool isCommandMode, OverlayPhase phase, bool animated);
    void showToast(OverlayFeedbackKind kind, std::string text, double seconds, bool wraps = false);
    void showOverlayPanel(bool animatedResize);
    void relayout(bool animated);
    void prepareExistingPanel(const ScreenRect& frame);
    ScreenRect currentFrame();
    bool overlayAcceptsMouseEvents() const;
    void handleHover(bool inside);
    void dismissAll();
    PillActions makeActions();
    // Posts `fn` to the main scheduler, to run only while the manager exists.
    void onMain(std::function<void()> fn);

    Services services_;
    RecordingOverlayState state_;
    std::unique_ptr<PillPanel> panel_;
    bool pillContentMounted_ = false;
    Cancellable hoverExitWork_;
    OverlayCursorMonitor hoverMonitor_;
    // Last member: guarded blocks stop before anything else is torn down.
    Lifetime lifetime_;
};

} // namespace talvora
