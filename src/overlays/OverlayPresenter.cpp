#include "overlays/OverlayPresenter.h"

#include "overlays/IslandPresenter.h"
#include "overlays/PillLayout.h"
#include "overlays/PillPresenter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace talvora {

namespace {
// The overlay demo's dictation, one word every half second.
constexpr std::array<const char*, 15> kDebugOverlayWords{"I",      "think",    "we",     "should", "ship",
                                                         "this",   "tomorrow", "and",    "check",  "the",
                                                         "deploy", "logs",     "before", "the",    "standup"};
} // namespace

OverlayPresenter::OverlayPresenter(Services services) : services_(std::move(services)) {}

OverlayPresenter::~OverlayPresenter() { debugOverlayTimer_.cancel(); }

OverlayStyle OverlayPresenter::style() const { return currentOverlayStyle(services_.defaults); }

// ---- The dictation's phases ----

void OverlayPresenter::presentDictationStart(RecordingTriggerMode mode, bool isCommandMode,
                                             void (PillPresenter::*show)(RecordingTriggerMode, bool)) {
    // A dismissal still pending from the previous dictation must not hide this one.
    clearPendingDismissal();
    switch (style()) {
    case OverlayStyle::Notch:
        services_.island.showDictating(dictationLevelProvider(), mode == RecordingTriggerMode::Toggle);
        break;
    case OverlayStyle::Pill: (services_.pill.*show)(mode, isCommandMode); break;
    case OverlayStyle::MenuBarOnly: break;
    }
}

void OverlayPresenter::presentDictationInitializing(RecordingTriggerMode mode, bool isCommandMode) {
    presentDictationStart(mode, isCommandMode, &PillPresenter::showInitializing);
}

void OverlayPresenter::presentDictationRecording(RecordingTriggerMode mode, bool isCommandMode) {
    presentDictationStart(mode, isCommandMode, &PillPresenter::showRecording);
}

void OverlayPresenter::presentDictationTransitionToRecording(RecordingTriggerMode mode, bool isCommandMode) {
    presentDictationStart(mode, isCommandMode, &PillPresenter::transitionToRecording);
}

void OverlayPresenter::presentDictationAudioLevel(float level) {
    // The island pulls the level itself.
    if (style() == OverlayStyle::Pill) services_.pill.updateAudioLevel(level);
}

void OverlayPresenter::presentDictationPartial(const std::string& text) {
    switch (style()) {
    case OverlayStyle::Notch: services_.island.updateLiveTranscript(text); break;
    case OverlayStyle::Pill: services_.pill.updatePartialTranscript(text); break;
    case OverlayStyle::MenuBarOnly: break;
    }
}

void OverlayPresenter::presentDictationError(const std::string& message) {
    switch (style()) {
    case OverlayStyle::Notch: services_.island.showError(message); break;
    case OverlayStyle::Pill: services_.pill.showError(message); break;
    case OverlayStyle::MenuBarOnly: break;
    }
}

void OverlayPresenter::presentDictationTranscribing() {
    switch (style()) {
    case OverlayStyle::Notch: services_.island.showTranscribing(); break;
    case OverlayStyle::Pill: services_.pill.showTranscribing(); break;
    case OverlayStyle::MenuBarOnly: break;
    }
}

void OverlayPresenter::presentDictationCleaningUp() {
    // The pill has no cleanup phase: it keeps showing the transcribing indicator.
    if (style() == OverlayStyle::Notch) services_.island.showCleaningUp();
}

void OverlayPresenter::presentDictationDone(bool allowUpdateReminder) {
    if (allowUpdateReminder && showPostTranscriptionUpdateReminderIfNeeded()) return;
    if (style() == OverlayStyle::Notch)
        services_.island.endDictation();
    else
        services_.pill.dismiss();
}

void OverlayPresenter::presentDictationFallbackDone(double failureIndicatorDelay) {
    switch (style()) {
    case OverlayStyle::Notch: services_.island.endDictation(); break;
    case OverlayStyle::Pill: scheduleOverlayDismissAfterFailureIndicator(failureIndicatorDelay); break;
    case OverlayStyle::MenuBarOnly: break;
    }
}

void OverlayPresenter::presentDictationNotice(const std::string& message, double seconds) {
    const Uuid token = freshDismissToken();
    if (style() == OverlayStyle::Notch) {
        services_.island.showNotice(message, seconds);
        scheduleDismissal(token, seconds, false);
        return;
    }
    // Without an overlay the notice still has to be seen: it takes the pill's place, as the dismissed
    // hint does.
    services_.pill.showNotice(message, seconds);
    scheduleDismissal(token, seconds, true);
}

void OverlayPresenter::presentDictationCopyPrompt(const std::string& text, CopyPromptReason reason,
                                                  const std::optional<CopyPromptApp>& app,
                                                  const std::string& note) {
    if (style() == OverlayStyle::Notch) {
        services_.island.showCopyPrompt(text, reason, app, note);
        return;
    }
    // The copy prompt takes the pill's place.
    services_.pill.dismiss();
    if (services_.showCopyPrompt) services_.showCopyPrompt(text, reason, app, note);
}

void OverlayPresenter::presentDictationDismissed() {
    if (style() == OverlayStyle::Notch)
        services_.island.showError(PillLayout::dismissedHintText);
    else
        services_.pill.showDismissedHint();
}

// ---- Delayed dismissals ----

Uuid OverlayPresenter::freshDismissToken() {
    const Uuid token = Uuid::random();
    pendingOverlayDismissToken_ = token;
    return token;
}

void OverlayPresenter::scheduleDismissal(Uuid token, double seconds, bool alwaysPill) {
    services_.main.after(seconds, lifetime_.guard([this, token, alwaysPill] {
        if (pendingOverlayDismissToken_ != token) return;
        pendingOverlayDismissToken_.reset();
        if (!alwaysPill && style() == OverlayStyle::Notch)
            services_.island.endDictation();
        else
            services_.pill.dismiss();
    }));
}

void OverlayPresenter::scheduleOverlayDismissAfterFailureIndicator(double seconds) {
    const Uuid token = freshDismissToken();
    services_.pill.showBasicCleanupNotice(PillLayout::basicCleanupFallbackText);
    scheduleDismissal(token, seconds, true);
}

// ---- Update reminder ----

void OverlayPresenter::showUpdateNotice(const std::string& version) {
    const Uuid token = freshDismissToken();
    if (style() == OverlayStyle::Notch)
        services_.island.showUpdateAvailable(version);
    else
        services_.pill.showUpdateAvailable(version);
    scheduleDismissal(token, updateReminderSeconds, false);
}

bool OverlayPresenter::showPostTranscriptionUpdateReminderIfNeeded() {
    if (style() == OverlayStyle::MenuBarOnly) return false;
    if (debugShowsUpdateReminderAfterDictation()) {
        showDebugUpdateAvailableOverlay();
        return true;
    }
    const auto& updates = services_.updates;
    if (!updates.shouldShowPostTranscriptionReminder || !updates.shouldShowPostTranscriptionReminder())
        return false;
    if (updates.markPostTranscriptionReminderShown) updates.markPostTranscriptionReminderShown();
    showUpdateNotice(updates.latestReleaseVersion ? updates.latestReleaseVersion() : std::string());
    return true;
}

void OverlayPresenter::showDebugUpdateAvailableOverlay() {
    std::string version =
        services_.updates.latestReleaseVersion ? services_.updates.latestReleaseVersion() : std::string();
    if (version.empty()) version = demoUpdateVersion;
    if (isDebugOverlayActive() || debugOverlayTimer_.isValid()) stopDebugOverlay();
    showUpdateNotice(version);
}

void OverlayPresenter::handleUpdateOverlayPressed() {
    clearPendingDismissal();
    if (style() == OverlayStyle::Notch)
        services_.island.endDictation();
    else
        services_.pill.dismiss();
    if (services_.openGeneralSettings) services_.openGeneralSettings();
    // After the settings window has had its turn, so the alert comes on top of it.
    services_.main.post(lifetime_.guard([this] {
        const auto& updates = services_.updates;
        if (updates.updateAvailable && updates.updateAvailable() && updates.showUpdateAlert)
            updates.showUpdateAlert();
    }));
}

// ---- Overlay demo ----

void OverlayPresenter::startDebugOverlay() {
    debugOverlayTimer_.cancel();
    isDebugOverlayActive.set(true);
    clearPendingDismissal();
    demoAngle_ = 0;
    demoTicks_ = 0;
    presentDictationRecording(RecordingTriggerMode::Toggle, false);
    debugOverlayTimer_ = services_.main.every(demoTickSeconds, lifetime_.guard([this] { demoTick(); }));
}

void OverlayPresenter::demoTick() {
    ++demoTicks_;
    demoAngle_ += 0.15;
    const double jitter =
        demoJitter ? demoJitter() : std::uniform_real_distribution<double>(-0.15, 0.15)(demoRandom_);
    debugAudioLevel_ = static_cast<float>(std::clamp(0.3 + 0.2 * std::sin(demoAngle_) + jitter, 0.0, 1.0));
    presentDictationAudioLevel(debugAudioLevel_);
    if (demoTicks_ % 10 != 0) return;
    const size_t words = static_cast<size_t>(demoTicks_ / 10 % 16);
    std::string text;
    for (size_t i = 0; i < words; ++i) {
        if (i > 0) text += ' ';
        text += kDebugOverlayWords[i];
    }
    presentDictationPartial(text);
}

void OverlayPresenter::stopDebugOverlay() {
    debugOverlayTimer_.cancel();
    debugOverlayTimer_ = {};
    isDebugOverlayActive.set(false);
    debugAudioLevel_ = 0;
    clearPendingDismissal();
    presentDictationDone(false);
}

std::function<float()> OverlayPresenter::dictationLevelProvider() {
    return [this, alive = lifetime_.token()]() -> float {
        if (alive.expired()) return 0;
        if (isDebugOverlayActive()) return debugAudioLevel_;
        return services_.audioLevel ? services_.audioLevel() : 0;
    };
}

} // namespace talvora
