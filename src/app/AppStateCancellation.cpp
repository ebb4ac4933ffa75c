// Cancellation of a recording or a transcription, and the dismissed history entry that keeps a
// cancelled dictation recoverable.
#include "app/AppState.h"
#include "app/AppStateInternal.h"
#include "app/DictationOverlay.h"
#include "history/SavedAudioFileName.h"
#include "postprocessing/DictionaryStore.h"

namespace talvora {

namespace {

constexpr const char* kCancelledStatus = "Cancelled";
constexpr const char* kDismissedStatusText = "Dismissed \u2014 recoverable in Dashboard";
// A dictation recording is 16 kHz mono 16-bit PCM after a 44-byte header.
constexpr std::uintmax_t kWavHeaderBytes = 44;
constexpr double kWavBytesPerSecond = 32000.0;
constexpr double kMinimumRecoverableSeconds = 2.0;

} // namespace

void AppState::cancelDictationSession() {
    cancelPendingShortcutStart(true);
    // A start still waiting for its selection snapshot is abandoned with it.
    resolvingStartAttempt_.reset();
    resetShortcutSession();
    isMouseHoldSessionActive_ = false;
    activeRecordingTriggerMode_.reset();
    clearRecorderCallbacks();
    audioLevelSubscription_.disconnect();
    cancelRecordingInitializationTimer();
    if (contextCaptureTask_) contextCaptureTask_->cancelled = true;
    contextCaptureTask_.reset();
    std::optional<AppContext> keptContext = std::exchange(capturedContext_, std::nullopt);
    currentSessionIntent_ = SessionIntent::dictation();
    isRecording.set(false);
    errorMessage.set(std::nullopt);
    debugStatusMessage.set(kCancelledStatus);
    statusText.set(kCancelledStatus);
    dictation_.overlay.presentDictationDone(false);
    tearDownNativeStreamingSession();

    audioRecorder_.cancelRecordingKeepingAudio(
        lifetime_.guard([this, keptContext](std::optional<std::filesystem::path> file) {
            if (file) {
                // Judged on the copy, which was read from the folder the recording was made in; its path
                // may name another file by now.
                if (auto saved = saveAudioFile(*file)) {
                    if (isWorthRecovering(saved->fileURL) &&
                        recordDismissedDictationEntry(saved->fileName, keptContext))
                        noteDictationDismissed();
                    else
                        // Too short to hold a word, or no entry names the copy, so nothing could ever
                        // recover or delete it.
                        deleteAudioFile(saved->fileName);
                }
                audioRecorder_.cleanup(*file);
            }
            // A device change seen while the recorder was still stopping is applied now.
            if (needsMicrophoneRefreshAfterRecording_ && !isRecording()) refreshAvailableMicrophones();
        }));

    endAudioInterruption();
    releaseAutomaticTermination();
    if (needsMicrophoneRefreshAfterRecording_) refreshAvailableMicrophones();
    if (!isRecording() && !isTranscribing() && statusText() == kCancelledStatus)
        scheduleReadyStatusReset(2.0, std::set<std::string>{kCancelledStatus});
}

void AppState::cancelTranscription() {
    if (!isTranscribing()) return;
    if (transcriptionTask_) {
        transcriptionTask_->cancel();
        // Its own recording only: a newer one may have been handed out since.
        releaseRecorderFile(*transcriptionTask_);
    }
    transcriptionTask_.reset();
    if (contextCaptureTask_) contextCaptureTask_->cancelled = true;
    contextCaptureTask_.reset();
    std::optional<AppContext> keptContext = std::exchange(capturedContext_, std::nullopt);
    resetShortcutSession();
    activeRecordingTriggerMode_.reset();
    currentSessionIntent_ = SessionIntent::dictation();
    isRecording.set(false);
    isTranscribing.set(false);
    errorMessage.set(std::nullopt);
    debugStatusMessage.set(kCancelledStatus);
    statusText.set(kCancelledStatus);
    dictation_.overlay.presentDictationDone(false);

    if (auto name = std::exchange(transcribingAudioFileName_, std::nullopt)) {
        // The recording is already in the audio folder: it stays there only under a stored entry.
        auto folder = audioStorageDirectory();
        auto file = folder ? SavedAudioFileName::path(*folder, *name) : std::nullopt;
        if (file && isWorthRecovering(*file) && recordDismissedDictationEntry(*name, keptContext))
            noteDictationDismissed();
        else
            deleteAudioFile(*name);
    }

    releaseAutomaticTermination();
    if (needsMicrophoneRefreshAfterRecording_) refreshAvailableMicrophones();
    if (!isRecording() && !isTranscribing() && statusText() == kCancelledStatus)
        scheduleReadyStatusReset(2.0, std::set<std::string>{kCancelledStatus});
}

std::optional<double> AppState::recordedSeconds(const std::filesystem::path& wav) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(wav, ec);
    if (ec || size < kWavHeaderBytes) return std::nullopt;
    return static_cast<double>(size - kWavHeaderBytes) / kWavBytesPerSecond;
}

bool AppState::isWorthRecovering(const std::filesystem::path& wav) {
    const auto seconds = recordedSeconds(wav);
    return seconds && *seconds >= kMinimumRecoverableSeconds;
}

bool AppState::recordDismissedDictationEntry(const std::string& audioFileName,
                                             const std::optional<AppContext>& context) {
    const std::string systemPrompt = resolvedSystemPrompt(customSystemPrompt());
    const AppContext used = context ? *context : fallbackContextAtStop();

    PipelineHistoryItem item;
    item.intent = PipelineHistoryItemIntent::dictation;
    item.capturedSelection = used.selectedText;
    item.id = Uuid::random();
    item.timestamp = services_.main.wallNow();
    item.rawTranscript = "";
    item.postProcessedTranscript = "";
    item.postProcessingPrompt = std::string();
    item.systemPrompt = systemPrompt;
    item.contextSummary = used.currentActivity;
    item.contextScreenshotStatus = notCapturedScreenshotStatus;
    item.postProcessingStatus = dismissedStatus;
    item.debugStatus = debugStatusMessage();
    item.customVocabulary = appstate::joinedLines(dictation_.dictionary.activeTerms());
    item.audioFileName = audioFileName;
    item.contextAppName = used.appName;
    item.contextBundleIdentifier = used.bundleIdentifier;
    item.contextWindowTitle = used.windowTitle;
    return storeHistoryItem(item).ok();
}

void AppState::noteDictationDismissed() {
    statusText.set(kDismissedStatusText);
    scheduleReadyStatusReset(3.0, std::set<std::string>{kDismissedStatusText});
    // The overlay picks the island or the pill's hint by the style of the moment.
    dictation_.overlay.presentDictationDismissed();
}

} // namespace talvora
