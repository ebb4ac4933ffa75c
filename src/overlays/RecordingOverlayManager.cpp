#include "overlays/RecordingOverlayManager.h"

#include "foundation/SettingsStore.h"
#include "overlays/OverlayMotion.h"
#include "overlays/OverlayScreen.h"
#include "overlays/PillLayout.h"
#include "overlays/PillMetrics.h"
#include "overlays/PillPosition.h"

namespace talvora {

RecordingOverlayManager::RecordingOverlayManager(Services services)
    : services_(std::move(services)), hoverMonitor_(services_.pointer) {
    hoverMonitor_.onInsideChange = [this](bool inside) { handleHover(inside); };
}

RecordingOverlayManager::~RecordingOverlayManager() {
    hoverExitWork_.cancel();
    hoverMonitor_.stop();
    if (panel_) panel_->close();
}

void RecordingOverlayManager::onMain(std::function<void()> fn) {
    services_.main.post(lifetime_.guard(std::move(fn)));
}

// ---- Entry points ----

void RecordingOverlayManager::showInitializing(RecordingTriggerMode mode, bool isCommandMode) {
    onMain([this, mode, isCommandMode] {
        showDictation(mode, isCommandMode, OverlayPhase::Initializing, false);
    });
}

void RecordingOverlayManager::showRecording(RecordingTriggerMode mode, bool isCommandMode) {
    onMain(
        [this, mode, isCommandMode] { showDictation(mode, isCommandMode, OverlayPhase::Recording, true); });
}

void RecordingOverlayManager::transitionToRecording(RecordingTriggerMode mode, bool isCommandMode) {
    onMain([this, mode, isCommandMode] {
        state_.recordingTriggerMode.set(mode);
        state_.isCommandMode.set(isCommandMode);
        state_.phase.set(OverlayPhase::Recording);
        relayout(true);
    });
}

void RecordingOverlayManager::setRecordingTriggerMode(RecordingTriggerMode mode, bool animated) {
    onMain([this, mode, animated] {
        state_.recordingTriggerMode.set(mode);
        relayout(animated);
    });
}

void RecordingOverlayManager::updateAudioLevel(float level) {
    onMain([this, level] { state_.audioLevel.set(level); });
}

void RecordingOverlayManager::updatePartialTranscript(const std::string& text) {
    onMain([this, text] {
        if (!state_.livePreviewEnabled) return;
        const bool before = PillMetrics::showsTranscript(state_);
        state_.partialTranscript.set(text);
        // Only the transcript area coming or going changes the panel; new words reach the view
        // through the state alone.
        if (PillMetrics::showsTranscript(state_) != before) relayout(true);
    });
}

void RecordingOverlayManager::showTranscribing() {
    onMain([this] {
        state_.phase.set(OverlayPhase::Transcribing);
        showOverlayPanel(true);
    });
}

void RecordingOverlayManager::showError(const std::string& message) {
    // Said whole, wrapping as a dictation's notice does: an error cut short cannot be acted on.
    onMain([this, message] { showToast(OverlayFeedbackKind::Error, message, errorToastSeconds, true); });
}

void RecordingOverlayManager::showBasicCleanupNotice(const std::string& message) {
    onMain([this, message] {
        showToast(OverlayFeedbackKind::BasicCleanupFallback, message, noticeToastSeconds);
    });
}

void RecordingOverlayManager::showDismissedHint() {
    onMain([this] {
        showToast(OverlayFeedbackKind::DismissedHint, PillLayout::dismissedHintText, noticeToastSeconds);
    });
}

void RecordingOverlayManager::showNotice(const std::string& message, double seconds) {
    onMain([this, message, seconds] {
        showToast(OverlayFeedbackKind::BasicCleanupFallback, message, seconds, true);
    });
}

void RecordingOverlayManager::showUpdateAvailable(const std::string& version) {
    onMain([this, version] {
        state_.isCommandMode.set(false);
        state_.updateVersion.set(version);
        state_.phase.set(OverlayPhase::UpdateAvailable);
        showOverlayPanel(true);
    });
}

void RecordingOverlayManager::dismiss() {
    onMain([this] { dismissAll(); });
}

// ---- Main thread ----

void RecordingOverlayManager::showDictation(RecordingTriggerMode mode, bool isCommandMode, OverlayPhase phase,
                                            bool animated) {
    state_.pillHovering.set(false);
    state_.recordingTriggerMode.set(mode);
    state_.isCommandMode.set(isCommandMode);
    state_.livePreviewEnabled = services_.defaults.boolValue(livePreviewStorageKey).value_or(false);
    state_.partialTranscript.set(std::string());
    state_.phase.set(phase);
    state_.audioLevel.set(0.0f);
    // The toast fields stay: a pending toast timer finds the phase changed and does nothing.
    showOverlayPanel(animated);
}

void RecordingOverlayManager::showToast(OverlayFeedbackKind kind, std::string text, double seconds,
                                        bool wraps) {
    const Uuid id = Uuid::random();
    state_.toastWraps.set(wraps);
    state_.feedbackKind.set(kind);
    state_.errorMessage.set(text);
    state_.toastID.set(id);
    state_.phase.set(OverlayPhase::Feedback);
    showOverlayPanel(true);
    // Only the newest toast's timer may close the pill, and only while the pill still shows it.
    services_.main.after(seconds, lifetime_.guard([this, kind, text = std::move(text), id] {
        if (state_.phase() != OverlayPhase::Feedback || state_.toastID() != id) return;
        if (kind == OverlayFeedbackKind::Error && state_.errorMessage() != text) return;
        state_.errorMessage.set(std::nullopt);
        state_.toastID.set(std::nullopt);
        if (kind != OverlayFeedbackKind::Error) state_.feedbackKind.set(OverlayFeedbackKind::Error);
        dismissAll();
    }));
}

bool RecordingOverlayManager::overlayAcceptsMouseEvents() const {
    // Clicks reach the pill only while it offers a control; otherwise they go to the window below.
    const OverlayPhase phase = state_.phase();
    return phase == OverlayPhase::Recording || phase == OverlayPhase::UpdateAvailable;
}

ScreenRect RecordingOverlayManager::currentFrame() {
    const auto screen = OverlayScreen::target(services_.screens, services_.defaults);
    if (!screen) return {};
    const PillFrame frame = pillFrame(state_, currentPillPosition(services_.defaults), screen->visibleFrame);
    if (frame.transcriptAbove) state_.transcriptAbove = *frame.transcriptAbove;
    return frame.rect;
}

PillActions RecordingOverlayManager::makeActions() {
    PillActions actions;
    actions.onCancelPressed = lifetime_.guard([this] {
        if (auto handler = onCancelPressed) handler();
    });
    actions.onStopButtonPressed = lifetime_.guard([this] {
        if (auto handler = onStopButtonPressed) handler();
    });
    actions.onUpdateOverlayPressed = lifetime_.guard([this] {
        if (auto handler = onUpdateOverlayPressed) handler();
    });
    return actions;
}

void RecordingOverlayManager::prepareExistingPanel(const ScreenRect& frame) {
    panel_->setIgnoresMouseEvents(!overlayAcceptsMouseEvents());
    if (!pillContentMounted_ || !panel_->hasContent()) {
        pillContentMounted_ = true;
        panel_->mountContent(state_, makeActions());
    }
    hoverMonitor_.setRect(frame);
}

void RecordingOverlayManager::showOverlayPanel(bool animatedResize) {
    const ScreenRect frame = currentFrame();
    if (panel_) {
        prepareExistingPanel(frame);
        panel_->setFrame(frame, animatedResize);
        panel_->setAlpha(1);
        panel_->orderFront();
        return;
    }
    auto panel = services_.makePanel ? services_.makePanel() : nullptr;
    if (!panel) return;
    panel_ = std::move(panel);
    prepareExistingPanel(frame);
    // A new panel takes its frame at once and fades in.
    panel_->setFrame(frame, false);
    panel_->setAlpha(0);
    panel_->orderFront();
    panel_->fadeIn(OverlayMotion::panelFadeInSeconds);
    // Hover is watched exactly while the pill is on screen.
    hoverMonitor_.start();
}

void RecordingOverlayManager::relayout(bool animated) {
    if (!panel_) return;
    const ScreenRect frame = currentFrame();
    prepareExistingPanel(frame);
    panel_->setFrame(frame, animated);
}

void RecordingOverlayManager::handleHover(bool inside) {
    hoverExitWork_.cancel();
    hoverExitWork_ = {};
    if (inside) {
        state_.pillHovering.set(true);
        if (state_.phase() == OverlayPhase::Recording) relayout(true);
        return;
    }
    // Brief exits are ignored, so the pill does not narrow and widen again under a wavering pointer.
    hoverExitWork_ = services_.main.after(hoverExitDelay, lifetime_.guard([this] {
        hoverExitWork_ = {};
        state_.pillHovering.set(false);
        if (state_.phase() == OverlayPhase::Recording) relayout(true);
    }));
}

void RecordingOverlayManager::dismissAll() {
    pillContentMounted_ = false;
    state_.isCommandMode.set(false);
    state_.updateVersion.set(std::string());
    hoverMonitor_.stop();
    if (auto panel = std::move(panel_)) panel->close();
}

} // namespace talvora
