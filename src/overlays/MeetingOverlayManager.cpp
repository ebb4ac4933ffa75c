#include "overlays/MeetingOverlayManager.h"

#include "foundation/SettingsStore.h"
#include "overlays/MeetingOverlayText.h"
#include "overlays/OverlayScreen.h"
#include "overlays/OverlayStyle.h"
#include "overlays/PillPosition.h"
#include "overlays/RectClamping.h"

#include <utility>

namespace talvora {

MeetingOverlayManager::MeetingOverlayManager(Services services) : services_(std::move(services)) {}

MeetingOverlayManager::~MeetingOverlayManager() {
    autoDismissWork_.cancel();
    collapseWork_.cancel();
    elapsedTimer_.cancel();
    if (panel_) panel_->close();
}

// ---- Public operations: deferred to the main thread's next turn ----

void MeetingOverlayManager::showMeetingPrompt(const std::string& sourceName, const std::string& appName,
                                              const std::optional<std::string>& bundleID,
                                              SystemAudioScope defaultScope,
                                              std::function<bool(SystemAudioScope)> onStart,
                                              std::function<void(const std::string& bundleID)> onMute,
                                              std::function<void()> onDismiss) {
    services_.main.post(
        lifetime_.guard([this, sourceName, appName, bundleID, defaultScope, onStart = std::move(onStart),
                         onMute = std::move(onMute), onDismiss = std::move(onDismiss)]() mutable {
            presentPrompt(std::move(sourceName), std::move(appName), std::move(bundleID), defaultScope,
                          std::move(onStart), std::move(onMute), std::move(onDismiss));
        }));
}

void MeetingOverlayManager::showRecordingIndicator(std::function<double()> elapsedProvider,
                                                   std::function<void()> onStop,
                                                   std::function<void()> onCancel) {
    services_.main.post(
        lifetime_.guard([this, elapsedProvider = std::move(elapsedProvider), onStop = std::move(onStop),
                         onCancel = std::move(onCancel)]() mutable {
            presentIndicator(std::move(elapsedProvider), std::move(onStop), std::move(onCancel));
        }));
}

void MeetingOverlayManager::dismiss() {
    services_.main.post(lifetime_.guard([this] { dismissNow(); }));
}

// ---- Showing ----

void MeetingOverlayManager::presentPrompt(std::string sourceName, std::string appName,
                                          std::optional<std::string> bundleID, SystemAudioScope defaultScope,
                                          std::function<bool(SystemAudioScope)> onStart,
                                          std::function<void(const std::string&)> onMute,
                                          std::function<void()> onDismiss) {
    elapsedTimer_.cancel();
    elapsedTimer_ = {};
    onStart_ = std::move(onStart);
    onMute_ = std::move(onMute);
    onDismissPrompt_ = std::move(onDismiss);
    state_.sourceName = std::move(sourceName);
    state_.appName = std::move(appName);
    state_.bundleID = std::move(bundleID);
    state_.defaultScope = defaultScope;
    state_.expanded = false;
    state_.phase = MeetingOverlayPhase::prompt;
    present();
    cancelAutoDismiss();
    autoDismissWork_ = services_.main.after(kAutoDismissSeconds, lifetime_.guard([this] {
        autoDismissWork_ = {};
        auto onDismiss = std::exchange(onDismissPrompt_, nullptr);
        dismissNow();
        if (onDismiss) onDismiss();
    }));
}

void MeetingOverlayManager::presentIndicator(std::function<double()> elapsedProvider,
                                             std::function<void()> onStop, std::function<void()> onCancel) {
    cancelAutoDismiss();
    elapsedProvider_ = std::move(elapsedProvider);
    onStop_ = std::move(onStop);
    onCancel_ = std::move(onCancel);
    state_.stopping = false;
    state_.expanded = false;
    state_.elapsed = elapsedProvider_ ? elapsedProvider_() : 0;
    state_.phase = MeetingOverlayPhase::indicator;
    present();
    startTimer();
}

void MeetingOverlayManager::present() {
    const ScreenRect frame = frameForCurrentState();
    if (panel_) {
        panel_->setState(state_);
        panel_->animateFrame(frame, kResizeSeconds);
        panel_->setAlpha(1);
        panel_->orderFront();
        return;
    }
    auto panel = services_.makePanel();
    if (!panel) return;
    panel->onHoverChange = lifetime_.guard([this](bool inside) { handleHover(inside); });
    MeetingOverlayActions actions;
    actions.start = lifetime_.guard([this](SystemAudioScope scope) { handleStart(scope); });
    actions.mute = lifetime_.guard([this] { handleMute(); });
    actions.stop = lifetime_.guard([this] { handleStop(); });
    actions.cancel = lifetime_.guard([this] { handleCancel(); });
    actions.dismiss = lifetime_.guard([this] { handlePromptDismiss(); });
    actions.dragChanged = lifetime_.guard([this](double dx, double dy) { handleDragChanged(dx, dy); });
    actions.dragEnded = lifetime_.guard([this] { handleDragEnded(); });
    panel->setActions(std::move(actions));
    panel->setState(state_);
    panel->setFrame(frame);
    panel->setAlpha(0);
    panel->orderFront();
    panel->animateAlpha(1, kFadeInSeconds);
    panel_ = std::move(panel);
}

void MeetingOverlayManager::publish() {
    if (panel_) panel_->setState(state_);
}

void MeetingOverlayManager::startTimer() {
    elapsedTimer_.cancel();
    elapsedTimer_ = services_.main.every(kElapsedInterval, lifetime_.guard([this] {
        if (!elapsedProvider_) return;
        state_.elapsed = elapsedProvider_();
        publish();
    }));
}

void MeetingOverlayManager::cancelAutoDismiss() {
    autoDismissWork_.cancel();
    autoDismissWork_ = {};
}

// ---- Hiding ----

void MeetingOverlayManager::dismissNow() {
    cancelAutoDismiss();
    collapseWork_.cancel();
    collapseWork_ = {};
    elapsedTimer_.cancel();
    elapsedTimer_ = {};
    dragStartFrame_.reset();
    if (auto panel = std::move(panel_)) panel->close();
    onStart_ = nullptr;
    onMute_ = nullptr;
    onStop_ = nullptr;
    onCancel_ = nullptr;
    onDismissPrompt_ = nullptr;
    elapsedProvider_ = nullptr;
    state_.expanded = false;
    state_.stopping = false;
}

// A button never tears its own panel down from inside its click: the panel goes on the next turn,
// then `after` runs (taken now, so a later show cannot swap it).
void MeetingOverlayManager::dismissThen(std::function<void()> after) {
    services_.main.post(lifetime_.guard([this, after = std::move(after)] {
        dismissNow();
        if (after) after();
    }));
}

// ---- Placement ----

std::optional<ScreenInfo> MeetingOverlayManager::targetScreen() const {
    return OverlayScreen::target(services_.screens, services_.defaults);
}

std::optional<ScreenRect> MeetingOverlayManager::loadedCustomOrigin() {
    if (customOrigin_) return customOrigin_;
    const auto x = services_.defaults.doubleValue(kOriginXKey);
    const auto y = services_.defaults.doubleValue(kOriginYKey);
    if (!x || !y) return std::nullopt;
    customOrigin_ = ScreenRect{*x, *y, 0, 0};
    return customOrigin_;
}

ScreenRect MeetingOverlayManager::frameForCurrentState() {
    const MeetingOverlaySize size = meetingOverlaySize(state_);
    const auto screen = targetScreen();
    if (!screen) return {0, 0, size.width, size.height};
    if (state_.phase == MeetingOverlayPhase::indicator) {
        if (const auto origin = loadedCustomOrigin())
            return clampedInside({origin->x, origin->y, size.width, size.height}, screen->visibleFrame);
    }
    if (screen->safeAreaTopInset > 0 && currentOverlayStyle(services_.defaults) == OverlayStyle::Notch) {
        // Centred under the top band.
        const double band = screen->visibleFrame.y - screen->frame.y;
        return {screen->frame.x + screen->frame.width / 2 - size.width / 2,
                screen->frame.y + band + kNotchGap, size.width, size.height};
    }
    return anchoredRect(currentPillPosition(services_.defaults), size.width, size.height, kScreenMargin,
                        screen->visibleFrame);
}

// ---- What the views call ----

void MeetingOverlayManager::handleStart(SystemAudioScope scope) {
    cancelAutoDismiss();
    // Called inside the click: true means recording started, and the caller changes the panel next.
    if (auto onStart = onStart_; onStart && onStart(scope)) return;
    dismissThen(nullptr);
}

void MeetingOverlayManager::handleMute() {
    cancelAutoDismiss();
    if (state_.bundleID && !state_.bundleID->empty() && onMute_) {
        auto onMute = onMute_;
        onMute(*state_.bundleID);
    }
    dismissThen(onDismissPrompt_);
}

void MeetingOverlayManager::handlePromptDismiss() {
    cancelAutoDismiss();
    dismissThen(onDismissPrompt_);
}

void MeetingOverlayManager::handleStop() {
    if (state_.stopping) return;
    state_.stopping = true;
    publish();
    if (auto onStop = onStop_) onStop();
    dismissThen(nullptr);
}

void MeetingOverlayManager::handleCancel() { dismissThen(onCancel_); }

void MeetingOverlayManager::handleHover(bool inside) {
    collapseWork_.cancel();
    collapseWork_ = {};
    if (state_.phase != MeetingOverlayPhase::indicator) return;
    if (inside) {
        if (!state_.expanded) {
            state_.expanded = true;
            publish();
        }
        return;
    }
    collapseWork_ = services_.main.after(kCollapseSeconds, lifetime_.guard([this] {
        collapseWork_ = {};
        if (!state_.expanded) return;
        state_.expanded = false;
        publish();
    }));
}

void MeetingOverlayManager::handleDragChanged(double dx, double dy) {
    if (!panel_) return;
    if (!dragStartFrame_) dragStartFrame_ = panel_->frame();
    ScreenRect moved = panel_->frame();
    moved.x = dragStartFrame_->x + dx;
    moved.y = dragStartFrame_->y + dy;
    panel_->setFrame(moved);
}

void MeetingOverlayManager::handleDragEnded() {
    dragStartFrame_.reset();
    if (!panel_) return;
    ScreenRect frame = panel_->frame();
    if (const auto screen = targetScreen()) {
        frame = clampedInside(frame, screen->visibleFrame);
        panel_->animateFrame(frame, kResizeSeconds);
    }
    customOrigin_ = ScreenRect{frame.x, frame.y, 0, 0};
    services_.defaults.set(kOriginXKey, frame.x);
    services_.defaults.set(kOriginYKey, frame.y);
}

} // namespace talvora
