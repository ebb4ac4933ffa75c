#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"
#include "overlays/IslandGeometry.h"
#include "overlays/IslandPanel.h"
#include "overlays/IslandPresenter.h"
#include "overlays/NotchColor.h"
#include "overlays/NotchIslandModel.h"
#include "overlays/OverlayCursorMonitor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

class GlobalPointer;
class NotificationCenter;
class Screens;
class SettingsStore;

// The notch island: the overlay at the top centre of the overlay display, in the band of the menu bar
// (fused with the camera housing where the display has one), showing what a dictation or a meeting
// recording is doing. It owns the island's window, the model its view draws, the phase machine, the
// elapsed-time timer, hover, expansion and collapse, the copy card's fade, the error banner's
// dismissal and the dropdown pill's fade at rest. The view only draws the model and reports taps
// through the model's functions, which this controller installs.
//
// Every entry point that shows something acts only in the "notch" overlay style; ending a dictation or
// a meeting and tearing down act in any style. Every delayed step, timer and callback holds the
// controller weakly, and every fade carries a generation: a fade superseded before it ends does
// nothing when it ends. Main thread only.
class NotchIslandManager final : public IslandPresenter {
public:
    using PanelFactory = std::function<std::unique_ptr<IslandPanel>()>;

    struct Services {
        Scheduler& main;
        // Reads "overlay_style", "overlay_display_id", "notch_style", "notch_color" and
        // "live_transcript_preview".
        const SettingsStore& defaults;
        const Screens& screens;
        // Hover and clicks outside the island, watched only while the island is on screen.
        GlobalPointer& pointer;
        // Where the quick actions post "showDashboard" and "talvoraStartMeetingRecording" when no
        // callback handles them; optional.
        NotificationCenter* notifications = nullptr;
        PanelFactory makePanel;
        // The width of an error message in the banner's font, as the view draws it; an estimate when
        // unset.
        IslandGeometry::TextWidth measureErrorText;
    };

    static constexpr const char* livePreviewStorageKey = "live_transcript_preview";
    static constexpr double errorDismissSeconds = 4.0;
    static constexpr double copyFadeDelay = 4.0;
    static constexpr double closeAfterCopyDelay = 0.5;
    static constexpr double collapseDelay = 0.28;
    static constexpr double expandedCollapseDelay = 1.5;
    static constexpr double panelSettleDelay = 0.42;
    static constexpr double elapsedTickSeconds = 1.0;
    static constexpr double newPanelFadeSeconds = 0.22;
    static constexpr double dictationFadeInSeconds = 0.18;
    static constexpr double pillIdleFadeSeconds = 0.18;
    static constexpr double copyFadeSeconds = 0.45;

    explicit NotchIslandManager(Services services);
    ~NotchIslandManager() override;
    NotchIslandManager(const NotchIslandManager&) = delete;
    NotchIslandManager& operator=(const NotchIslandManager&) = delete;

    // ---- Dictation (the overlay presenter's island operations) ----
    void showDictating(std::function<float()> levelProvider, bool canFinish) override;
    // Shown only when live preview was on as the dictation started, while it records.
    void updateLiveTranscript(const std::string& text) override;
    void showTranscribing() override;
    void showCleaningUp() override;
    // The message without white space at its ends ("Something went wrong" when blank), for 4 s.
    void showError(const std::string& message) override;
    // The trimmed message in the banner's place, wrapped rather than cut, for `seconds`.
    void showNotice(const std::string& message, double seconds) override;
    // The copy card with the trimmed text; a blank text ends the dictation instead. A card for a
    // missing text field fades by itself after 4 s unless the pointer rests on it.
    void showCopyPrompt(const std::string& text, CopyPromptReason reason,
                        const std::optional<CopyPromptApp>& app, const std::string& note = {}) override;
    void showUpdateAvailable(const std::string& version) override;
    // Clears the dictation and returns to rest, in any style.
    void endDictation() override;

    // ---- Meetings ----
    // The meeting phase: elapsed seconds and level from the meeting's recorder, and what the finish and
    // discard buttons do.
    void showMeetingRecording(std::function<double()> elapsedProvider, std::function<float()> levelProvider,
                              std::function<void()> onFinish, std::function<void()> onDiscard);
    // Forgets the meeting's functions and, when the island shows the meeting, returns to rest.
    void endMeetingRecording();

    // ---- Life ----
    // Shows the resting island (in the "notch" style; otherwise tears it down).
    void start();
    // Stops every timer and monitor and closes the window, in any style.
    void teardown();
    // The colour or the overlay style changed in the settings.
    void refreshSettings();

    // ---- Set by the rest of the application (all optional) ----
    std::function<std::vector<std::string>()> recentTranscriptsProvider;
    std::function<std::optional<std::string>(NotchQuickAction)> keybindHintProvider;
    std::function<void()> onNewDictation;
    std::function<void()> onToggleMeetingRecording;
    std::function<void()> onOpenDashboard;
    std::function<void()> onOpenTransforms;
    // Whether the user cannot look at the island now (a menu of ours is open and has their attention): a
    // copy card's wait before it fades counts only while they can, and begins, whole, once the menu closes.
    std::function<bool()> isOutOfSight;
    static constexpr double sightLookInterval = 0.25;
    std::function<void()> onCancelDictation;
    std::function<void()> onFinishDictation;
    std::function<void()> onUpdatePressed;
    std::function<void()> onRegrantAccessibility;
    // The copy card's button when typing into other applications was not allowed.
    std::function<void()> onAllowTyping;
    std::function<void(const CopyPromptApp&)> onAlwaysPasteInApp;

    // ---- For checks ----
    const NotchIslandModel& model() const { return model_; }
    bool hasPanel() const { return panel_ != nullptr; }
    bool isPointerInside() const { return pointerInside_; }
    bool isWatchingPointer() const { return cursorMonitor_.isRunning(); }
    bool isElapsedTimerRunning() const { return elapsedTimer_.isValid() && !elapsedTimer_.isCancelled(); }
    bool isClosingAfterCopy() const { return isClosingAfterCopy_; }
    std::uint64_t copyFadeGeneration() const { return copyFadeGeneration_; }
    std::uint64_t pillIdleFadeGeneration() const { return pillIdleFadeGeneration_; }
    NotchColor color() const { return color_; }
    // The island's size now, and where its window and its pointer area go on a display.
    IslandSize islandSize() const;
    ScreenRect panelFrame(const ScreenInfo& screen) const;
    ScreenRect islandScreenRect(const ScreenInfo& screen) const;
    // The layout input the model stands for now.
    IslandLayoutInput layoutInput() const;

private:
    bool isNotchStyle() const;
    void setPhase(NotchIslandPhase phase);
    void render(bool animated);
    void applyPanelFrame(const ScreenRect& target, bool animated);
    void fadeOutPillForIdle(bool animated);
    std::optional<ScreenInfo> targetScreen() const;
    void screenParametersChanged();

    void cancelCopyFade();
    void scheduleCopyFade();
    void fadeCopyOut(bool ignoringHover);
    void scheduleErrorDismiss(double seconds);

    void startElapsedTimer();
    void stopElapsedTimer();
    void updateElapsedText();

    void refreshRecents();
    void handlePointerInside(bool inside);
    void setHovering(bool inside);
    void setExpanded(bool expand);
    void scheduleCollapse();
    void scheduleExpandCollapse();

    void stripTapped();
    void discardPressed();
    void finishPressed();
    void copyPressed();
    void perform(NotchQuickAction action);
    void post(const char* notification);
    void installModelFunctions();
    void showBanner(const std::string& message, bool wraps, double seconds);

    template <class T> static void assign(Published<T>& field, T value) {
        if (!(field() == value)) field.set(std::move(value));
    }
    static void cancel(Cancellable& work) {
        work.cancel();
        work = {};
    }

    Services services_;
    NotchIslandModel model_;
    std::unique_ptr<IslandPanel> panel_;
    NotchColor color_;
    OverlayCursorMonitor cursorMonitor_;
    bool pointerInside_ = false;
    Cancellable collapseWork_, expandCollapseWork_, copyFadeWork_, settleWork_, errorDismissWork_;
    std::uint64_t copyFadeGeneration_ = 0;
    std::uint64_t pillIdleFadeGeneration_ = 0;
    bool isClosingAfterCopy_ = false;
    Cancellable elapsedTimer_;
    // Monotonic seconds of the scheduler.
    std::optional<double> dictationStart_;
    std::function<double()> meetingElapsedProvider_;
    std::function<void()> meetingOnFinish_;
    std::function<void()> meetingOnDiscard_;
    Connection screensChanged_;
    // Last member: guarded steps stop before anything else is torn down.
    Lifetime lifetime_;
};

} // namespace talvora
