// Recording start: toggle entry, the start checks, microphone permission, opening the microphone and the
// failure of a start.
#include "app/AppState.h"
#include "app/AppStateInternal.h"
#include "app/DictationContext.h"
#include "app/DictationLanguageModel.h"
#include "app/DictationOverlay.h"
#include "platform/ProcessActivity.h"
#include "platform/SystemAudioStatus.h"
#include "postprocessing/CorrectionLearningService.h"

#include <algorithm>

namespace talvora {

RecordingTriggerMode AppState::presentationMode(RecordingTriggerMode fallback) const {
    return activeRecordingTriggerMode_.value_or(fallback);
}

void AppState::toggleRecording(DictationControl from) {
    log_.info("toggleRecording() called, isRecording=%d", isRecording() ? 1 : 0);
    cancelPendingShortcutStart(true);
    const bool ownInterface = from == DictationControl::OwnInterface;
    if (isRecording()) {
        stoppedInOwnInterface_ = ownInterface;
        requestStopAndTranscribe();
        return;
    }
    // A start is refused while a transcription runs; entering toggle mode anyway would leave the
    // shortcut state machine waiting for a stop that never comes, and every later shortcut ignored.
    if (isTranscribing()) {
        log_.info("toggleRecording() ignored: a transcription is running");
        return;
    }
    shortcutSessionController_.activeMode = RecordingTriggerMode::Toggle;
    shortcutSessionController_.toggleStopArmed = false;
    startedInOwnInterface_ = ownInterface;
    stoppedInOwnInterface_ = false;
    startRecording(RecordingTriggerMode::Toggle);
}

void AppState::startRecording(RecordingTriggerMode triggerMode) {
    const double t0 = services_.main.now();
    log_.info("startRecording() entered");
    if (isRecording() || isTranscribing()) {
        // Asked for while the last dictation is transcribed (a start delay ran out, the menu): said, not
        // dropped.
        if (!isRecording()) tellStartRefusedWhileTranscribing();
        return;
    }
    auto selection = std::exchange(pendingSelectionRequest_, nullptr);
    const bool pendingManual = pendingManualCommandInvocation_;
    const bool fromShortcut = static_cast<bool>(selection) || pendingShortcutStartMode_.has_value() ||
                              pendingShortcutStartTask_.isValid();
    cancelPendingShortcutStart(true);
    // A start without a shortcut press (the menu) looks at the modifiers held now.
    const bool manualRequested = fromShortcut ? pendingManual : manualCommandModifierHeld();
    if (!isCommandModeEnabled()) {
        // Without Edit Mode the selection does not matter: no need to wait for it.
        continueRecordingStart(triggerMode, AppSelectionSnapshot{}, manualRequested, t0);
        return;
    }
    const std::uint64_t attempt = ++startAttempt_;
    resolvingStartAttempt_ = attempt;
    auto proceed = [this, attempt, triggerMode, manualRequested, t0](AppSelectionSnapshot snapshot) {
        if (resolvingStartAttempt_ != attempt) return; // abandoned meanwhile (released, cancelled)
        resolvingStartAttempt_.reset();
        if (isRecording() || isTranscribing()) return;
        continueRecordingStart(triggerMode, std::move(snapshot), manualRequested, t0);
    };
    if (selection && selection->finished) {
        proceed(selection->snapshot);
    } else if (selection) {
        selection->waiter = lifetime_.guard(proceed);
    } else {
        dictation_.context.collectSelectionSnapshot(lifetime_.guard(proceed));
    }
}

void AppState::continueRecordingStart(RecordingTriggerMode triggerMode,
                                      std::optional<AppSelectionSnapshot> snapshot,
                                      bool manualCommandRequested, double startedAt) {
    if (!prepareRecordingStart(triggerMode, snapshot.value_or(AppSelectionSnapshot{}), manualCommandRequested,
                               startedAt))
        return;
    if (!ensureMicrophoneAccess(snapshot)) return;
    log_.info("mic access check passed: %.3fms", (services_.main.now() - startedAt) * 1000.0);
    applyAudioInterruption();
    beginRecording(triggerMode);
    log_.info("startRecording() finished: %.3fms", (services_.main.now() - startedAt) * 1000.0);
}

bool AppState::prepareRecordingStart(RecordingTriggerMode triggerMode, const AppSelectionSnapshot& snapshot,
                                     bool manualCommandRequested, std::optional<double> startedAt) {
    activeRecordingTriggerMode_ = triggerMode;
    hasAccessibility.set(services_.permissions.isAccessibilityTrusted(false));
    if (!hasAccessibility()) {
        errorMessage.set(
            "Accessibility permission required. Grant access in your desktop's accessibility settings.");
        statusText.set("No Accessibility");
        activeRecordingTriggerMode_.reset();
        currentSessionIntent_ = SessionIntent::dictation();
        resetShortcutSession();
        showAccessibilityAlert();
        return false;
    }
    if (startedAt)
        log_.info("accessibility check passed: %.3fms", (services_.main.now() - *startedAt) * 1000.0);
    auto intent = resolveSessionIntent(triggerMode, snapshot, manualCommandRequested);
    if (!intent) return false;
    hasScreenRecordingPermission.set(services_.permissions.screenCapturePreflight());
    currentSessionIntent_ = *intent;
    dictation_.overlay.setRecordingTriggerMode(triggerMode, false);
    return true;
}

void AppState::refuseForMicrophonePermission() {
    errorMessage.set("Microphone permission denied. Grant access in your desktop's privacy settings.");
    statusText.set("No Microphone");
    activeRecordingTriggerMode_.reset();
    currentSessionIntent_ = SessionIntent::dictation();
    resetShortcutSession();
    showMicrophonePermissionAlert();
}

bool AppState::ensureMicrophoneAccess(const std::optional<AppSelectionSnapshot>& snapshot) {
    switch (services_.permissions.microphoneAuthorization()) {
    case MicrophoneAuthorization::Authorized: return true;
    case MicrophoneAuthorization::Denied:
    case MicrophoneAuthorization::Restricted: refuseForMicrophonePermission(); return false;
    case MicrophoneAuthorization::NotDetermined: break;
    }
    if (!activeRecordingTriggerMode_) return false;
    const bool manual =
        currentSessionIntent_.isCommand && currentSessionIntent_.invocation == CommandInvocation::Manual;
    prepareForMicrophonePermissionPrompt(*activeRecordingTriggerMode_, snapshot, manual);
    auto& main = services_.main;
    services_.permissions.requestMicrophoneAccess([this, &main, alive = lifetime_.token()](bool granted) {
        if (alive.expired()) return;
        main.post(lifetime_.guard([this, granted] { handleMicrophonePermissionAnswer(granted); }));
    });
    return false;
}

void AppState::prepareForMicrophonePermissionPrompt(RecordingTriggerMode triggerMode,
                                                    std::optional<AppSelectionSnapshot> snapshot,
                                                    bool manualCommandRequested) {
    isAwaitingMicrophonePermission_ = true;
    pendingMicrophonePermissionTriggerMode_ = triggerMode;
    pendingMicrophonePermissionSelectionSnapshot_ = std::move(snapshot);
    pendingMicrophonePermissionManualCommandRequested_ = manualCommandRequested;
    hotkeyManager_.stop();
    resetShortcutSession();
    isMouseHoldSessionActive_ = false;
    activeRecordingTriggerMode_.reset();
    cancelRecordingInitializationTimer();
    clearRecorderCallbacks();
    audioLevelSubscription_.disconnect();
    dictation_.overlay.presentDictationDone(false);
}

void AppState::handleMicrophonePermissionAnswer(bool granted) {
    auto mode = std::exchange(pendingMicrophonePermissionTriggerMode_, std::nullopt);
    auto snapshot = std::exchange(pendingMicrophonePermissionSelectionSnapshot_, std::nullopt);
    const bool manual =
        std::exchange(pendingMicrophonePermissionManualCommandRequested_, std::nullopt).value_or(false);
    isAwaitingMicrophonePermission_ = false;
    restartHotkeyMonitoring();
    if (!mode) return;
    if (!granted) {
        refuseForMicrophonePermission();
        return;
    }
    errorMessage.set(std::nullopt);
    if (*mode == RecordingTriggerMode::Toggle) {
        if (!prepareRecordingStart(RecordingTriggerMode::Toggle, snapshot.value_or(AppSelectionSnapshot{}),
                                   manual, std::nullopt))
            return;
        shortcutSessionController_.activeMode = RecordingTriggerMode::Toggle;
        shortcutSessionController_.toggleStopArmed = false;
        applyAudioInterruption();
        beginRecording(RecordingTriggerMode::Toggle);
        return;
    }
    // The hold key was released while the prompt was up.
    currentSessionIntent_ = SessionIntent::dictation();
    const std::string text = "Microphone access granted. Press and hold again to record.";
    statusText.set(text);
    scheduleReadyStatusReset(2.0, std::set<std::string>{text});
}

void AppState::applyAudioInterruption() {
    if (!dictationAudioInterruptionEnabled() || activeAudioInterruption_) return;
    auto& audio = dictation_.systemAudio;
    if (audio.isDefaultOutputMuted()) {
        activeAudioInterruption_ = ActiveAudioInterruption{true};
    } else if (audio.setDefaultOutputMuted(true)) {
        activeAudioInterruption_ = ActiveAudioInterruption{false};
    }
}

void AppState::endAudioInterruption() {
    auto interruption = std::exchange(activeAudioInterruption_, std::nullopt);
    if (interruption && !interruption->previouslyMuted) dictation_.systemAudio.setDefaultOutputMuted(false);
}

void AppState::holdAutomaticTermination() {
    if (automaticTerminationDisabled_) return;
    dictation_.processActivity.disableAutomaticTermination(dictationInProgressReason);
    automaticTerminationDisabled_ = true;
}

void AppState::releaseAutomaticTermination() {
    if (!automaticTerminationDisabled_) return;
    dictation_.processActivity.enableAutomaticTermination(dictationInProgressReason);
    automaticTerminationDisabled_ = false;
}

void AppState::cancelRecordingInitializationTimer() {
    recordingInitializationTimer_.cancel();
    recordingInitializationTimer_ = {};
}

void AppState::clearRecorderCallbacks() {
    audioRecorder_.onRecordingReady = nullptr;
    audioRecorder_.onRecordingFailure = nullptr;
}

void AppState::beginRecording(RecordingTriggerMode triggerMode) {
    log_.info("beginRecording() entered");
    holdAutomaticTermination();
    errorMessage.set(std::nullopt);
    if (dictation_.correctionLearning) dictation_.correctionLearning->harvest();
    isRecording.set(true);
    statusText.set("Starting...");
    // A notice's delayed dismissal from the last dictation must not close this one's overlay.
    dictation_.overlay.clearPendingDismissal();
    toldNotice_.reset(); // the overlay moves on to this dictation

    // Shared by the initializing timer and the ready callback, both on the main thread.
    auto overlayShown = std::make_shared<bool>(false);
    cancelRecordingInitializationTimer();
    recordingInitializationTimer_ =
        services_.main.after(recordingInitializationDelay, lifetime_.guard([this, overlayShown, triggerMode] {
            if (*overlayShown) return;
            *overlayShown = true;
            log_.info("engine slow — showing initializing overlay");
            dictation_.overlay.presentDictationInitializing(presentationMode(triggerMode),
                                                            currentSessionIntent_.isCommand);
        }));

    const std::string deviceUID = selectedMicrophoneID();
    audioRecorder_.onRecordingReady = lifetime_.guard([this, overlayShown, triggerMode] {
        cancelRecordingInitializationTimer();
        log_.info("first real audio — transitioning to waveform");
        statusText.set("Recording...");
        const RecordingTriggerMode mode = presentationMode(triggerMode);
        if (*overlayShown)
            dictation_.overlay.presentDictationTransitionToRecording(mode, currentSessionIntent_.isCommand);
        else
            dictation_.overlay.presentDictationRecording(mode, currentSessionIntent_.isCommand);
        *overlayShown = true;
        playAlertSound(startSoundName());
    });
    audioRecorder_.onRecordingFailure =
        lifetime_.guard([this](const Error& error, const std::optional<std::filesystem::path>& partialAudio) {
            cancelRecordingInitializationTimer();
            handleRecordingFailure(error, partialAudio);
        });

    startNativeStreamingSession();
    smartCleanupSessionID_ = Uuid::random();
    if (smartCleanupMode() == SmartCleanupMode::Smart || currentSessionIntent_.isCommand)
        dictation_.languageModel.prepare(*smartCleanupSessionID_, currentSessionIntent_.isCommand);

    // The capture start blocks while the device opens: off the main thread, outcome posted back.
    recorderStartQueue_.runThenPost(
        services_.main,
        [this, deviceUID] {
            const double started = services_.main.now();
            auto result = audioRecorder_.startRecording(deviceUID);
            if (result)
                log_.info("audioRecorder.startRecording() done: %.3fms",
                          (services_.main.now() - started) * 1000.0);
            return result;
        },
        lifetime_.guard([this](Result<void, Error> result) {
            if (result) {
                if (!isRecording()) {
                    // The dictation ended while the device opened, so its stop found nothing to stop:
                    // end the capture that has just started rather than leave the microphone open.
                    audioRecorder_.cancelRecording();
                    return;
                }
                if (!activeRecordingTriggerMode_) return;
                startContextCapture();
                audioLevelSubscription_ = audioRecorder_.audioLevel.observe(
                    [this](const float& level) { dictation_.overlay.presentDictationAudioLevel(level); });
                return;
            }
            cancelRecordingInitializationTimer();
            // A start that fails after the dictation was stopped or cancelled has nobody to tell.
            if (isRecording() || activeRecordingTriggerMode_) handleRecordingFailure(result.error());
        }));
}

void AppState::startContextCapture() {
    if (contextCaptureTask_) contextCaptureTask_->cancelled = true;
    capturedContext_.reset();
    lastContextSummary.set("Collecting app context...");
    lastPostProcessingStatus.set("");
    lastContextScreenshotDataURL.set(std::nullopt);
    lastContextScreenshotStatus.set(notCapturedScreenshotStatus);
    auto capture = std::make_shared<ContextCapture>();
    contextCaptureTask_ = capture;
    dictation_.context.collectContext(lifetime_.guard([this, capture](AppContext context) {
        if (capture->cancelled) {
            capture->finish(std::nullopt);
            return;
        }
        // A capture that the stop took over still stores its result for the run.
        if (contextCaptureTask_ == capture) {
            capturedContext_ = context;
            lastContextSummary.set(context.currentActivity);
            lastContextScreenshotDataURL.set(std::nullopt);
            lastContextScreenshotStatus.set(notCapturedScreenshotStatus);
            lastContextAppName.set(context.appName.value_or(""));
            lastContextBundleIdentifier.set(context.bundleIdentifier.value_or(""));
            lastContextWindowTitle.set(context.windowTitle.value_or(""));
            lastContextSelectedText.set(context.selectedText.value_or(""));
            lastContextLLMPrompt.set("");
            lastPostProcessingStatus.set("App context captured");
        }
        capture->finish(std::move(context));
    }));
}

void AppState::handleRecordingFailure(const Error& error,
                                      const std::optional<std::filesystem::path>& partialAudio) {
    log_.error("recording failed: %s", error.localizedDescription().c_str());
    // What the audio of the failed recording is kept with, taken before the teardown clears it.
    const SessionIntent intent = currentSessionIntent_;
    const std::optional<AppContext> context = capturedContext_;
    // Copied into the audio folder before the recorder's cleanup below deletes its file.
    std::optional<SavedAudioFile> saved;
    if (partialAudio) {
        saved = saveAudioFile(*partialAudio);
        audioRecorder_.cleanup(*partialAudio);
    }
    cancelRecordingInitializationTimer();
    clearRecorderCallbacks();
    audioLevelSubscription_.disconnect();
    if (contextCaptureTask_) contextCaptureTask_->cancelled = true;
    contextCaptureTask_.reset();
    capturedContext_.reset();
    tearDownNativeStreamingSession();
    audioRecorder_.cleanup();
    endAudioInterruption();
    isRecording.set(false);
    isTranscribing.set(false);
    if (transcriptionTask_) transcriptionTask_->cancel();
    transcriptionTask_.reset();
    if (transcribingAudioFileName_) deleteAudioFile(*std::exchange(transcribingAudioFileName_, std::nullopt));
    activeRecordingTriggerMode_.reset();
    currentSessionIntent_ = SessionIntent::dictation();
    resetShortcutSession();
    releaseAutomaticTermination();
    const bool kept = saved && keepFailedRecording(error, *saved, intent, context);
    const std::string message = formattedRecordingStartError(error);
    errorMessage.set(message);
    statusText.set("Error");
    // The pill or the island says what happened, rather than just vanishing with the speech.
    dictation_.overlay.presentDictationError(kept ? recordingFailedAudioKeptNotice(error) : message);
    if (needsMicrophoneRefreshAfterRecording_) refreshAvailableMicrophones();
}

bool AppState::keepFailedRecording(const Error& error, const SavedAudioFile& saved,
                                   const SessionIntent& intent, const std::optional<AppContext>& context) {
    const bool stored =
        recordPipelineHistoryEntry("", "", "", resolvedSystemPrompt(customSystemPrompt()),
                                   context ? *context : fallbackContextAtStop(),
                                   "Error: " + error.localizedDescription(), intent, saved.fileName)
            .ok();
    if (!stored) {
        // No entry names the copy, so nothing could ever retry or delete it.
        deleteAudioFile(saved.fileName);
        return false;
    }
    log_.info("the audio recorded before the failure is kept for a retry as %s", saved.fileURL.c_str());
    return true;
}

std::string AppState::recordingFailedAudioKeptNotice(const Error& error) {
    if (!error.is(AudioRecorderError::kDomain, AudioRecorderError::MicrophoneDisconnected) ||
        error.message.empty())
        return recordingFailedAudioKeptText;
    // "Recording stopped — the microphone “…” was disconnected. Audio kept, retry it in …"
    std::string which = error.message;
    which[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(which[0])));
    return "Recording stopped \u2014 " + which + " Audio kept, retry it in Settings \u25B8 Run Log";
}

std::string AppState::formattedRecordingStartError(const Error& error) {
    // Not a start that failed: the recording ran until its microphone went.
    if (AudioRecorderError::stoppedWhileRecording(error)) return error.localizedDescription();
    if (error.domain == AudioRecorderError::kDomain)
        return "Failed to start recording: " + error.localizedDescription();
    std::string lower = error.localizedDescription();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower.find("operation couldn't be completed") != std::string::npos ||
        lower.find("operation could not be completed") != std::string::npos)
        return "Failed to start recording: Audio input error. Verify microphone access is granted and a "
               "working mic "
               "is selected in your desktop's sound settings.";
    if (error.domain == "OSStatus")
        return "Failed to start recording (audio subsystem error " + std::to_string(error.code) +
               "). Check microphone permissions and selected input device.";
    return "Failed to start recording: " + error.localizedDescription();
}

} // namespace talvora
