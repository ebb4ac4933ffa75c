// Construction and lifetime of the controller.
#include "app/AppState.h"

#include "Transcription/SpeechAnalyzerEnvironment.h"
#include "Transcription/SpeechLocaleResolver.h"
#include "Transcription/SpeechModelManager.h"
#include "Transcription/SpokenLanguageSelection.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "app/AppStateInternal.h"
#include "app/DictationOverlay.h"
#include "context/UserTextInputAppStore.h"
#include "history/SavedAudioFileName.h"

#include <cstdio>

namespace talvora {

namespace {

AppState* sharedController = nullptr;

std::string applicationIdentifier(const BundleInfo& bundle) {
    return bundle.bundleIdentifier.value_or("com.talvora.Talvora");
}

AudioRecorder::Environment recorderEnvironment(AppServices& services) {
    AudioRecorder::Environment environment{
        services.main, services.dictation.audioDevices, services.dictation.audioCapture,
        applicationIdentifier(services.bundle), services.paths.temporaryDirectory};
    environment.fallbackTemporaryDirectory = services.paths.fallbackTemporaryDirectory;
    return environment;
}

std::optional<std::filesystem::path> historyStoreURL(const AppPaths& paths) {
    if (paths.dataDirectory.empty()) return std::nullopt;
    return PipelineHistoryStore::defaultStoreURL(paths.dataDirectory);
}

} // namespace

AppState* AppState::shared() { return sharedController; }

AppState::AppState(AppServices& services)
    : services_(services), defaults_(services.defaults), dictation_(services.dictation),
      audioRecorder_(recorderEnvironment(services)), hotkeyManager_(services.dictation.shortcutBackend),
      pipelineHistoryStore_(
          std::make_unique<PipelineHistoryStore>(historyStoreURL(services.paths), services.main)),
      recorderStartQueue_(applicationIdentifier(services.bundle) + ".recording-start"),
      recordingStateFlagQueue_(applicationIdentifier(services.bundle) + ".recording-state-flag"),
      processingQueue_(applicationIdentifier(services.bundle) + ".transcript-processing") {
    loadShortcutSettings();
    loadSettings();
    hasAccessibility.setSilently(services_.permissions.isAccessibilityTrusted(false));
    hasScreenRecordingPermission.setSilently(services_.permissions.screenCapturePreflight());
    loadPipelineHistory();
    removeLeftoverRecordings(std::filesystem::file_time_type::clock::now());
    launchAtLogin.setSilently(services_.loginItems.status() == LoginItemStatus::Enabled);
    installSettingsHandlers();
    installShortcutSettingsHandlers();
    installPermissionHandlers();
    precomputeMacros();
    sharedController = this;
    refreshAvailableMicrophones();
    installMicrophoneAndOverlayHandlers();
    writeBackShortcutSettings();
    installOverlayActions();
    connections_.push_back(isRecording.observe([this](bool recording) {
        if (recording == lastRecordingFlagValue_) return;
        lastRecordingFlagValue_ = recording;
        writeRecordingStateFlag(recording);
    }));
    // A flag left behind by a process that ended while recording goes without being read.
    writeRecordingStateFlag(false);
    startStartupTask();
}

AppState::~AppState() {
    if (sharedController == this) sharedController = nullptr;
    accessibilityTimer.cancel();
    pendingStopWorkItem_.cancel();
    pendingShortcutStartTask_.cancel();
    recordingInitializationTimer_.cancel();
    hotkeyManager_.onShortcutEvent = nullptr;
    hotkeyManager_.onCancelKeyPressed = nullptr;
    hotkeyManager_.onMouseButtonEvent = nullptr;
    hotkeyManager_.stop();
    clearRecorderCallbacks();
    audioRecorder_.setOnPCM16Samples(nullptr);
    if (transcriptionTask_) transcriptionTask_->cancel();
    if (nativeStreamingSession_) nativeStreamingSession_->cancel();
    dictation_.overlay.setActions({});
    writeRecordingStateFlag(false);
    recordingStateFlagQueue_.drain();
}

void AppState::loadPipelineHistory() {
    auto trimmed = pipelineHistoryStore_->trim(maxPipelineHistoryCount);
    if (!trimmed) {
        std::printf("Failed to trim pipeline history during init: %s\n",
                    trimmed.error().localizedDescription().c_str());
        std::fflush(stdout);
    } else {
        for (const auto& name : *trimmed) deleteAudioFile(name);
    }
    auto loaded = pipelineHistoryStore_->loadAllHistory();
    pipelineHistory.setSilently(loaded ? std::move(*loaded) : std::vector<PipelineHistoryItem>{});
}

void AppState::installOverlayActions() {
    DictationOverlayActions actions;
    auto& main = services_.main;
    actions.stopPressed = [this, &main] {
        main.post(lifetime_.guard([this] {
            if (isRecording() && activeRecordingTriggerMode_ == RecordingTriggerMode::Toggle) {
                stoppedInOwnInterface_ = true;
                requestStopAndTranscribe();
            }
        }));
    };
    actions.cancelPressed = [this, &main] {
        main.post(lifetime_.guard([this] { handleOverlayCancelButtonPressed(); }));
    };
    actions.updatePressed = [this, &main] {
        main.post(lifetime_.guard([this] { handleUpdateOverlayPressed(); }));
    };
    actions.regrantAccessibility = [this, &main] {
        main.post(lifetime_.guard([this] {
            if (services_.permissions.enableAccessibilityInterface()) {
                log_.info("accessibility interface switched on at the user's request");
                statusText.set(kAccessibilityEnabledStatus);
            } else {
                log_.error("the accessibility interface could not be switched on");
                statusText.set(kAccessibilityNotEnabledStatus);
            }
            scheduleReadyStatusReset(
                3.0, std::set<std::string>{kAccessibilityEnabledStatus, kAccessibilityNotEnabledStatus});
        }));
    };
    actions.allowTyping = [this, &main] {
        main.post(lifetime_.guard([this] {
            if (!dictation_.askForTyping) return;
            log_.info("asking the desktop again for typing into other applications, at the user's request");
            dictation_.askForTyping();
        }));
    };
    actions.alwaysPasteInApp = [this, &main](const CopyPromptApp& app) {
        main.post(
            lifetime_.guard([this, bundleID = app.bundleID] { dictation_.alwaysPasteApps.add(bundleID); }));
    };
    dictation_.overlay.setActions(std::move(actions));
}

void AppState::startStartupTask() {
    auto finish = [this] {
        if (dictation_.speechModelManager) dictation_.speechModelManager->refresh(transcriptionLanguage());
        dictation_.engines.prepareSelected(transcriptionLanguage());
    };
    const SpeechAnalyzerEnvironment* environment = dictation_.speechEnvironment;
    if (!environment) {
        // Both calls only start their work and return at once.
        finish();
        return;
    }
    SpeechLocaleResolver::pickerOptions(
        *environment, lifetime_.guard([this, environment, finish](std::vector<SpeechPickerOption> options) {
            transcriptionLanguageOptions.clear();
            std::vector<std::string> heard;
            for (auto& option : options) {
                if (option.code != "auto") heard.push_back(option.code);
                transcriptionLanguageOptions.emplace_back(option.code, option.name);
            }
            dictation_.engines.setSpeechAnalyserLocales(heard);
            bool known = false;
            for (const auto& option : transcriptionLanguageOptions)
                known = known || option.first == transcriptionLanguage();
            if (dictation_.engines.selectedID() != TranscriptionEngineID::AppleSpeech || known) {
                finish();
                return;
            }
            SpeechLocaleResolver::resolve(
                *environment, transcriptionLanguage(),
                lifetime_.guard([this, finish, heard](Result<SpeechLocale, Error> locale) {
                    // A language the speech analyser cannot hear is not dropped without a word.
                    const auto unheard = SpokenLanguageSelection::normalized({transcriptionLanguage()});
                    if (!locale && !heard.empty() && !unheard.empty())
                        tellEngineNotice(
                            TranscriptionEngineRegistry::cannotHearNotice(unheard.front(), heard, false) +
                            ". The spoken language is now automatic");
                    transcriptionLanguage.set(locale ? locale->identifier() : std::string("auto"));
                    finish();
                }));
        }));
}

} // namespace talvora
