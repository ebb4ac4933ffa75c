#pragma once

#include "ShortcutCore/RecordingTriggerMode.h"
#include "context/CopyPromptApp.h"
#include "context/CopyPromptReason.h"
#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"
#include "foundation/Uuid.h"
#include "overlays/OverlayStyle.h"

#include <functional>
#include <optional>
#include <random>
#include <string>

namespace talvora {

class IslandPresenter;
class PillPresenter;
class SettingsStore;

// The one way the dictation controller shows a dictation on screen. Each call reads the overlay style
// at that moment and goes to the island ("notch"), the floating pill ("pill") or nowhere
// ("menu_bar_only"), so a change of the setting applies from the next call on, even mid-dictation; an
// overlay already shown under the old style is left to its own timers. The copy prompt, the dismissed
// hint, a dictation's notice and the end of a dictation reach the pill's place in the menu-bar-only
// style too.
//
// Delayed dismissals carry a token: only the newest one acts, and starting a new dictation overlay
// disarms them all, so a dismissal of the previous dictation never hides the next one.
//
// Main thread only; the pill applies its part on a later turn of the main loop, in call order.
class OverlayPresenter {
public:
    // What the update manager tells the presenter; unset functions mean no reminder is due.
    struct UpdateReminders {
        // A post-dictation reminder is due (an update is ready and was not shown in the last day).
        std::function<bool()> shouldShowPostTranscriptionReminder;
        std::function<void()> markPostTranscriptionReminderShown;
        // The newest release's version ("" while none is known).
        std::function<std::string()> latestReleaseVersion;
        std::function<bool()> updateAvailable;
        // The update alert with the available release.
        std::function<void()> showUpdateAlert;
    };

    struct Services {
        Scheduler& main;
        // Reads "overlay_style".
        const SettingsStore& defaults;
        PillPresenter& pill;
        IslandPresenter& island;
        // The copy prompt (CopyPromptOverlayManager::show).
        std::function<void(const std::string& text, CopyPromptReason reason,
                           const std::optional<CopyPromptApp>& app, const std::string& note)>
            showCopyPrompt;
        // The recorder's input level now (0 once the recorder is gone); the island pulls it.
        std::function<float()> audioLevel;
        UpdateReminders updates;
        // Opens the settings window on its first tab (after the update control was pressed).
        std::function<void()> openGeneralSettings;
    };

    static constexpr double updateReminderSeconds = 7.0;
    // The overlay demo's version when no release is known.
    static constexpr const char* demoUpdateVersion = "9.9.9";
    static constexpr double demoTickSeconds = 0.05;

    explicit OverlayPresenter(Services services);
    ~OverlayPresenter();
    OverlayPresenter(const OverlayPresenter&) = delete;
    OverlayPresenter& operator=(const OverlayPresenter&) = delete;

    // ---- The dictation's phases ----
    // The start of a dictation's overlay (dots, level, or the change from dots to level). Each
    // disarms a pending delayed dismissal first. `isCommandMode` marks an Edit Mode session.
    void presentDictationInitializing(RecordingTriggerMode mode, bool isCommandMode);
    void presentDictationRecording(RecordingTriggerMode mode, bool isCommandMode);
    void presentDictationTransitionToRecording(RecordingTriggerMode mode, bool isCommandMode);
    void presentDictationAudioLevel(float level);
    void presentDictationPartial(const std::string& text);
    void presentDictationError(const std::string& message);
    void presentDictationTranscribing();
    void presentDictationCleaningUp();
    // The dictation ended. With `allowUpdateReminder`, a due update reminder takes the overlay's place
    // for 7 s (or until pressed) instead of closing it.
    void presentDictationDone(bool allowUpdateReminder);
    // Ended with basic cleanup because the on-device model was not ready: the pill says so and closes
    // after the delay.
    void presentDictationFallbackDone(double failureIndicatorDelay);
    // Ends the dictation with a notice, said whole, that closes after `seconds`: in the island for the
    // notch style, in the pill's place for the others (menu-bar-only included).
    void presentDictationNotice(const std::string& message, double seconds);
    // `note`: a line under the prompt's title (what else the user must hear); empty for none.
    void presentDictationCopyPrompt(const std::string& text, CopyPromptReason reason,
                                    const std::optional<CopyPromptApp>& app, const std::string& note = {});
    // The user dismissed the dictation (the controller sets its own status line first).
    void presentDictationDismissed();

    // ---- Update reminder ----
    // Shows the reminder when one is due (never in the menu-bar-only style); true when shown.
    bool showPostTranscriptionUpdateReminderIfNeeded();
    // Development aid: the update notice as the reminder shows it, without marking it shown.
    void showDebugUpdateAvailableOverlay();
    // The pill's and the island's update control: closes the notice, opens the settings, and shows
    // the update alert on the next turn when an update is available.
    void handleUpdateOverlayPressed();
    // Development switch: every allowed reminder shows the debug notice.
    Published<bool> debugShowsUpdateReminderAfterDictation{false};

    // ---- Overlay demo (development aid) ----
    // Plays a hands-free dictation: a wavering level every 0.05 s and a text growing by a word every
    // half second. Stopping ends it as a finished dictation.
    void startDebugOverlay();
    void stopDebugOverlay();
    Published<bool> isDebugOverlayActive{false};
    float debugAudioLevel() const { return debugAudioLevel_; }
    // The demo's jitter, uniform in -0.15 … 0.15; replaceable for checks.
    std::function<double()> demoJitter;

    // The level the island pulls while a dictation records: the demo's while it runs, else the
    // recorder's. It holds the presenter weakly and gives 0 once it is gone.
    std::function<float()> dictationLevelProvider();

    // The delayed dismissal that may still act, if any.
    const std::optional<Uuid>& pendingOverlayDismissToken() const { return pendingOverlayDismissToken_; }
    // Forgets the pending delayed dismissal: a new dictation or result must not be closed by it.
    void clearPendingDismissal() { pendingOverlayDismissToken_.reset(); }

private:
    OverlayStyle style() const;
    // Stores a fresh token and returns it: earlier delayed dismissals will find it changed.
    Uuid freshDismissToken();
    void scheduleDismissal(Uuid token, double seconds, bool alwaysPill);
    void scheduleOverlayDismissAfterFailureIndicator(double seconds);
    void showUpdateNotice(const std::string& version);
    void presentDictationStart(RecordingTriggerMode mode, bool isCommandMode,
                               void (PillPresenter::*show)(RecordingTriggerMode, bool));
    void demoTick();

    Services services_;
    std::optional<Uuid> pendingOverlayDismissToken_;
    float debugAudioLevel_ = 0;
    Cancellable debugOverlayTimer_;
    double demoAngle_ = 0;
    int demoTicks_ = 0;
    std::mt19937 demoRandom_{std::random_device{}()};
    // Last member: guarded blocks stop before anything else is torn down.
    Lifetime lifetime_;
};

} // namespace talvora
