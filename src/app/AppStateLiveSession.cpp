// The live transcription session of a recording: opening, audio feed, partial transcripts, teardown.
#include "Transcription/SpeechAnalyzerEnvironment.h"
#include "Transcription/SpokenLanguageSelection.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "app/AppState.h"
#include "app/AppStateInternal.h"
#include "app/DictationLanguageModel.h"
#include "app/DictationOverlay.h"
#include "postprocessing/DictionaryStore.h"

#include <algorithm>

namespace talvora {

std::string AppState::speechRecognitionVocabulary() const {
    const std::string joined = appstate::joinedLines(dictation_.dictionary.activeTerms());
    if (!wakeCommandsEnabled()) return joined;
    std::vector<std::string> lines;
    if (!joined.empty()) lines.push_back(joined);
    for (auto hint : WakePhraseMatcher::recognitionHints)
        if (!hint.empty()) lines.emplace_back(hint);
    return appstate::joinedLines(lines);
}

TranscriptionEngineRegistry::Resolution AppState::resolveTranscriptionEngine() {
    const SpeechAnalyzerEnvironment* environment = dictation_.speechEnvironment;
    const std::string systemLocale = environment ? environment->systemLocale.currentIdentifier() : "";
    auto resolution = dictation_.engines.resolve(
        SpokenLanguageSelection::spokenLanguages(defaults_, transcriptionLanguage(), systemLocale));
    for (const auto& notice : resolution.notices) tellEngineNotice(notice);
    return resolution;
}

void AppState::tellEngineNotice(const std::string& message) {
    std::vector<std::string> notices = engineNotices();
    if (std::find(notices.begin(), notices.end(), message) != notices.end()) return;
    log_.info("told the user: %s", message.c_str());
    notices.push_back(message);
    engineNotices.set(std::move(notices));
}

void AppState::noteEngineFallback(const std::string& reason) {
    auto status = dictation_.engines.selectedPreparationStatus();
    const std::string cause = reason + "|" + (status ? status->cause : "");
    if (cause == shownEngineFallbackCause_) return;
    shownEngineFallbackCause_ = cause;
    pendingEngineNotice_ = status ? reason + ": " + status->why : reason;
    log_.info("dictating without the selected engine: %s", pendingEngineNotice_->c_str());
}

namespace {

// Two notices said as one, the earlier first.
std::string joinedNotices(const std::string& earlier, const std::string& later) {
    if (earlier.empty() || earlier == later) return later;
    if (later.empty()) return earlier;
    return earlier + ". " + later;
}

} // namespace

std::optional<std::string> AppState::takeUnsavedNotice() {
    auto history = std::exchange(pendingHistoryNotice_, std::nullopt);
    auto settings = std::exchange(pendingSettingsNotice_, std::nullopt);
    if (!history && !settings) return std::nullopt;
    return joinedNotices(history.value_or(""), settings.value_or(""));
}

std::string AppState::withUnreadNotice(const std::string& notice) const {
    if (!toldNotice_ || services_.main.now() - toldNotice_->at >= DictationOverlay::kNoticeSeconds)
        return notice;
    // Already part of what shows: said once.
    if (toldNotice_->text.find(notice) != std::string::npos) return toldNotice_->text;
    return joinedNotices(toldNotice_->text, notice);
}

void AppState::tellNotice(const std::string& notice) {
    const std::string said = withUnreadNotice(notice);
    log_.info("told the user: %s", said.c_str());
    dictation_.overlay.clearPendingDismissal();
    dictation_.overlay.presentDictationNotice(said);
    toldNotice_ = ToldNotice{said, services_.main.now()};
}

void AppState::offerForCopying(const std::string& text, CopyPromptReason reason,
                               const std::optional<CopyPromptApp>& app, const std::string& guidance) {
    // The prompt takes the place of a notice still showing, so it says that one too.
    std::string note = withUnreadNotice(takeUnsavedNotice().value_or(""));
    if (!guidance.empty()) note = note.empty() ? guidance : guidance + " " + note;
    toldNotice_.reset();
    if (!note.empty()) log_.info("told the user: %s", note.c_str());
    ++copyOffers_;
    dictation_.overlay.presentDictationCopyPrompt(text, reason, app, note);
}

bool AppState::presentPendingNotice() {
    // What was not saved comes first; an engine fallback beside it is news again at the next dictation.
    auto notice = takeUnsavedNotice();
    if (notice) {
        if (std::exchange(pendingEngineNotice_, std::nullopt)) shownEngineFallbackCause_.clear();
    } else {
        notice = std::exchange(pendingEngineNotice_, std::nullopt);
    }
    if (!notice) return false;
    tellNotice(*notice);
    return true;
}

void AppState::startNativeStreamingSession() {
    auto resolution = resolveTranscriptionEngine();
    pendingEngineNotice_.reset();
    if (resolution.reason && resolution.requested != TranscriptionEngineID::AppleSpeech) {
        noteEngineFallback(*resolution.reason);
    } else if (!resolution.reason) {
        shownEngineFallbackCause_.clear(); // the selected engine works: a later fallback is news again
    }
    auto session = resolution.engine->makeSession(
        transcriptionLanguage(), TranscriptionVocabulary::terms(speechRecognitionVocabulary()));
    if (!session) {
        log_.error("could not open a streaming session: %s", session.error().localizedDescription().c_str());
        return;
    }
    std::shared_ptr<TranscriptionSession> live = *session;
    if (defaults_.boolValue(liveTranscriptPreviewStorageKey).value_or(false)) {
        live->setOnPartialTranscript([this, alive = lifetime_.token()](const std::string& text) {
            // Any thread: only the coalescing buffer is touched here.
            if (!alive.expired()) schedulePartialTranscript(text);
        });
    }
    live->start();
    // A session still left from a dictation cancelled while its recorder stopped ends here.
    if (auto previous = std::exchange(nativeStreamingSession_, live)) previous->cancel();
    std::weak_ptr<TranscriptionSession> weak = live;
    audioRecorder_.setOnPCM16Samples([weak](std::span<const std::uint8_t> chunk) {
        if (auto s = weak.lock()) s->appendPCM16(chunk);
    });
}

void AppState::schedulePartialTranscript(const std::string& text) {
    bool alreadyScheduled = false;
    {
        std::lock_guard lock(partialTranscriptLock_);
        pendingPartialTranscript_ = text;
        alreadyScheduled = std::exchange(partialTranscriptFlushScheduled_, true);
    }
    if (alreadyScheduled) return;
    services_.main.after(partialTranscriptFlushDelay, lifetime_.guard([this] { flushPartialTranscript(); }));
}

void AppState::flushPartialTranscript() {
    std::optional<std::string> text;
    {
        std::lock_guard lock(partialTranscriptLock_);
        text = std::exchange(pendingPartialTranscript_, std::nullopt);
        partialTranscriptFlushScheduled_ = false;
    }
    if (text) dictation_.overlay.presentDictationPartial(*text);
}

void AppState::tearDownNativeStreamingSession() {
    audioRecorder_.setOnPCM16Samples(nullptr);
    {
        std::lock_guard lock(partialTranscriptLock_);
        pendingPartialTranscript_.reset();
    }
    if (auto session = std::exchange(nativeStreamingSession_, nullptr)) session->cancel();
    if (auto id = std::exchange(smartCleanupSessionID_, std::nullopt)) dictation_.languageModel.cancel(*id);
}

} // namespace talvora
