#pragma once

#include "Meetings/MeetingParts.h"
#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "overlays/MeetingOverlayPanel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvora {

class Screens;
class SettingsStore;

// The floating meeting panel: the record prompt offered when a meeting is detected, and the compact
// recording indicator (elapsed time, finish, discard) while one records. It reports the user's choices
// through the closures of the last show. An unanswered prompt goes away by itself after 20 s. The user
// can drag the indicator; where it was left is kept in the settings and used for every later
// indicator.
//
// The three public operations may be called from any thread: each runs on the main scheduler's next
// turn, in call order. Everything else runs on the main thread.
class MeetingOverlayManager final : public MeetingOverlay {
public:
    using PanelFactory = std::function<std::unique_ptr<MeetingOverlayPanel>()>;

    struct Services {
        Scheduler& main;
        // Reads the display, position and style settings; keeps the dragged indicator's origin.
        SettingsStore& defaults;
        const Screens& screens;
        PanelFactory makePanel;
    };

    static constexpr const char* kOriginXKey = "meeting_indicator_origin_x";
    static constexpr const char* kOriginYKey = "meeting_indicator_origin_y";
    static constexpr double kAutoDismissSeconds = 20.0;
    static constexpr double kCollapseSeconds = 1.0;
    static constexpr double kElapsedInterval = 1.0;
    static constexpr double kResizeSeconds = 0.22;
    static constexpr double kFadeInSeconds = 0.2;
    static constexpr double kScreenMargin = 26;
    // Gap between the top band and a prompt hanging under it on a display with a camera housing.
    static constexpr double kNotchGap = 6;

    explicit MeetingOverlayManager(Services services);
    ~MeetingOverlayManager() override;
    MeetingOverlayManager(const MeetingOverlayManager&) = delete;
    MeetingOverlayManager& operator=(const MeetingOverlayManager&) = delete;

    void showMeetingPrompt(const std::string& sourceName, const std::string& appName,
                           const std::optional<std::string>& bundleID, SystemAudioScope defaultScope,
                           std::function<bool(SystemAudioScope)> onStart,
                           std::function<void(const std::string& bundleID)> onMute,
                           std::function<void()> onDismiss) override;
    void showRecordingIndicator(std::function<double()> elapsedProvider, std::function<void()> onStop,
                                std::function<void()> onCancel) override;
    // Hides the panel without calling any closure.
    void dismiss() override;

    const MeetingOverlayState& state() const { return state_; }
    bool isShowing() const { return panel_ != nullptr; }
    // The panel's frame for the current state, as it would be placed now.
    ScreenRect frameForCurrentState();

private:
    void presentPrompt(std::string sourceName, std::string appName, std::optional<std::string> bundleID,
                       SystemAudioScope defaultScope, std::function<bool(SystemAudioScope)> onStart,
                       std::function<void(const std::string&)> onMute, std::function<void()> onDismiss);
    void presentIndicator(std::function<double()> elapsedProvider, std::function<void()> onStop,
                          std::function<void()> onCancel);
    void present();
    void dismissNow();
    void dismissThen(std::function<void()> after);
    void publish();
    void startTimer();
    void cancelAutoDismiss();
    std::optional<ScreenInfo> targetScreen() const;
    std::optional<ScreenRect> loadedCustomOrigin();

    void handleStart(SystemAudioScope scope);
    void handleMute();
    void handlePromptDismiss();
    void handleStop();
    void handleCancel();
    void handleHover(bool inside);
    void handleDragChanged(double dx, double dy);
    void handleDragEnded();

    Services services_;
    std::unique_ptr<MeetingOverlayPanel> panel_;
    MeetingOverlayState state_;
    std::function<bool(SystemAudioScope)> onStart_;
    std::function<void(const std::string&)> onMute_;
    std::function<void()> onStop_;
    std::function<void()> onCancel_;
    std::function<void()> onDismissPrompt_;
    std::function<double()> elapsedProvider_;
    Cancellable elapsedTimer_;
    Cancellable autoDismissWork_;
    Cancellable collapseWork_;
    // Where the user left the indicator (only its x and y are used).
    std::optional<ScreenRect> customOrigin_;
    std::optional<ScreenRect> dragStartFrame_;
    // Last member: guarded callbacks stop before anything else is torn down.
    Lifetime lifetime_;
};

} // namespace talvora
