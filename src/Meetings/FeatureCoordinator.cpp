#include "Meetings/FeatureCoordinator.h"

#include "Meetings/MeetingApps.h"
#include "Meetings/MeetingRecorder.h"
#include "Meetings/MeetingStore.h"
#include "app/AppNotifications.h"
#include "app/AppState.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsStore.h"
#include "foundation/Text.h"
#include "history/PipelineHistoryItem.h"
#include "overlays/NotchIslandManager.h"
#include "overlays/OverlayStyle.h"
#include "platform/Alerts.h"

#include <algorithm>
#include <system_error>

namespace talvora {

namespace fs = std::filesystem;

FeatureCoordinator::FeatureCoordinator(NotchIslandManager* island, NotificationCenter* notifications,
                                       Meetings meetings)
    : island_(island), notifications_(notifications), m_(std::move(meetings)) {}

FeatureCoordinator::~FeatureCoordinator() {
    elapsedTicker_.cancel();
    processingWatchdog_.cancel();
}

bool FeatureCoordinator::hasMeetings() const { return m_.main && m_.defaults && m_.store && m_.recorder; }

// ---- Settings ----

bool FeatureCoordinator::flag(const char* key) const {
    // Absent only when nothing at all is stored; anything stored is read as a yes or no.
    if (!m_.defaults || !m_.defaults->contains(key)) return true;
    const auto value = m_.defaults->object(key);
    return value && value->asBool().value_or(false);
}

SystemAudioScope FeatureCoordinator::storedAudioScope() const {
    if (!m_.defaults) return SystemAudioScope::meetingAppsOnly;
    const auto stored = m_.defaults->stringValue(kMeetingAudioScopeKey);
    return stored ? systemAudioScope(*stored).value_or(SystemAudioScope::meetingAppsOnly)
                  : SystemAudioScope::meetingAppsOnly;
}

std::string FeatureCoordinator::toggleFingerprint() const {
    const auto yesNo = [](bool b) { return std::string(b ? "true" : "false"); };
    const bool promptOnOpen = m_.apps ? m_.apps->isPromptOnOpenEnabled() : true;
    return yesNo(flag(kMeetingDetectionEnabledKey)) + "|" + yesNo(flag(kSelectionAssistantEnabledKey)) + "|" +
           storedString(storedAudioScope()) + "|" + yesNo(promptOnOpen);
}

double FeatureCoordinator::watchdogSeconds(double meetingSeconds) {
    return kWatchdogBaseSeconds + kWatchdogSecondsPerAudioSecond * std::max(0.0, meetingSeconds);
}

std::optional<std::string> FeatureCoordinator::normalizedMicUID() const {
    if (!appState_) return std::nullopt;
    const std::string& id = appState_->selectedMicrophoneID();
    if (id.empty() || id == "default") return std::nullopt;
    return id;
}

std::string FeatureCoordinator::localePreference() const {
    return appState_ ? appState_->transcriptionLanguage() : std::string();
}

// ---- Starting and stopping the features ----

void FeatureCoordinator::start(AppState& appState) {
    appState_ = &appState;
    if (startCount_++ == 0) {
        if (hasMeetings()) {
            wireMeetingCallbacks();
            wireNotifications();
        }
        wireNotchIsland();
        if (hasMeetings()) {
            connections_.push_back(m_.recorder->isRecording.observe(lifetime_.guard([this](const bool& recording) {
                isMeetingRecording.set(recording);
                if (recording)
                    startElapsedTicker();
                else
                    stopElapsedTicker();
            })));
            recoverInterruptedMeetings();
        }
        log_.info("feature coordinator started");
    }
    applyToggles();
    if (island_) island_->start();
    lastToggleFingerprint_ = toggleFingerprint();
}

void FeatureCoordinator::applyToggles() {
    if (m_.detector) {
        if (flag(kMeetingDetectionEnabledKey))
            m_.detector->start();
        else
            m_.detector->stop();
    }
    if (m_.setSelectionAssistant) m_.setSelectionAssistant(flag(kSelectionAssistantEnabledKey));
    if (m_.startTransformShortcuts) m_.startTransformShortcuts();
}

void FeatureCoordinator::applyTogglesIfChanged() {
    const std::string fingerprint = toggleFingerprint();
    if (fingerprint == lastToggleFingerprint_) return;
    lastToggleFingerprint_ = fingerprint;
    if (startCount_ > 0) applyToggles();
}

void FeatureCoordinator::stopAll() {
    if (m_.detector) m_.detector->stop();
    if (m_.setSelectionAssistant) m_.setSelectionAssistant(false);
    if (m_.stopTransformShortcuts) m_.stopTransformShortcuts();
    stopElapsedTicker();
    if (!hasMeetings() || !m_.recorder->isRecording()) return;
    if (auto stopped = m_.recorder->stop()) m_.store->upsert(*stopped);
    dismissPanels();
    log_.info("meeting recording preserved for next launch");
}

// ---- Wiring ----

void FeatureCoordinator::wireMeetingCallbacks() {
    if (m_.detector) {
        m_.detector->onMeetingDetected = lifetime_.guard([this](const MeetingDetectionInfo& info) { meetingDetected(info); });
        m_.detector->onMeetingEnded = lifetime_.guard([this] {
            if (!m_.recorder->isRecording() && !isProcessingMeeting() && m_.overlay) m_.overlay->dismiss();
        });
    }
    m_.recorder->onFinalized = lifetime_.guard([this](const MeetingSession& session) {
        m_.store->upsert(session);
        const Uuid id = session.id;
        if (!m_.processing) {
            finishProcessing(id);
            return;
        }
        m_.processing->process(id, localePreference(), lifetime_.guard([this, id] { finishProcessing(id); }));
    });
    m_.recorder->onAborted = lifetime_.guard([this] {
        log_.error("meeting stop aborted with no session");
        if (processingSessionID_) finishProcessing(*processingSessionID_);
    });
}

void FeatureCoordinator::wireNotifications() {
    if (notifications_) {
        connections_.push_back(notifications_->observe(
            notifications::kTalvoraStartMeetingRecording, lifetime_.guard([this](const Notification&) {
                if (m_.recorder->isRecording())
                    stopMeetingRecording();
                else if (!isProcessingMeeting())
                    (void)startMeetingRecording(storedAudioScope());
            })));
        connections_.push_back(notifications_->observe(
            notifications::kTalvoraImportMeetingAudio, lifetime_.guard([this](const Notification& n) {
                const auto* file = n.info<fs::path>(notifications::kMeetingAudioUrlKey);
                if (!file || !m_.processing) return;
                m_.processing->importAudio(*file, localePreference());
            })));
    }
    // Settings change on any thread; the toggles are applied on the main thread.
    connections_.push_back(m_.defaults->observeAll([this, alive = lifetime_.token()](const std::string&) {
        m_.main->post([this, alive] {
            if (!alive.expired()) applyTogglesIfChanged();
        });
    }));
}

void FeatureCoordinator::post(const char* name) const {
    if (notifications_) notifications_->post(name);
}

void FeatureCoordinator::wireNotchIsland() {
    if (!island_) return;
    std::weak_ptr<void> alive = lifetime_.token();
    island_->recentTranscriptsProvider = [this, alive] {
        if (alive.expired() || !appState_) return std::vector<std::string>{};
        return recentTranscripts(appState_->pipelineHistory());
    };
    island_->onNewDictation = lifetime_.guard([this] {
        if (appState_) appState_->toggleRecording();
    });
    island_->onToggleMeetingRecording =
        lifetime_.guard([this] { post(notifications::kTalvoraStartMeetingRecording); });
    island_->onOpenDashboard = lifetime_.guard([this] { post(notifications::kShowDashboard); });
    island_->onOpenTransforms = lifetime_.guard([this] { post(notifications::kShowDashboard); });
}

std::vector<std::string>
FeatureCoordinator::recentTranscripts(const std::vector<PipelineHistoryItem>& history) {
    std::vector<std::string> texts;
    for (const auto& item : history) {
        std::string text(text::trimmed(item.postProcessedTranscript));
        if (text.empty()) text = std::string(text::trimmed(item.rawTranscript));
        if (text.empty()) continue;
        texts.push_back(std::move(text));
        if (texts.size() == 3) break;
    }
    return texts;
}

// ---- A meeting ----

void FeatureCoordinator::meetingDetected(const MeetingDetectionInfo& info) {
    if (m_.recorder->isRecording() || isProcessingMeeting() || !m_.overlay) return;
    m_.overlay->showMeetingPrompt(
        info.sourceName, info.appDisplayName, info.bundleID, storedAudioScope(),
        [this, alive = lifetime_.token()](SystemAudioScope scope) {
            return !alive.expired() && startMeetingRecording(scope);
        },
        lifetime_.guard([this](const std::string& bundleID) {
            if (m_.apps) m_.apps->mute(bundleID);
            log_.info("muted meeting prompts for %s", bundleID.c_str());
        }),
        [] {});
}

bool FeatureCoordinator::startMeetingRecording(SystemAudioScope scope) {
    if (!hasMeetings() || m_.recorder->isRecording() || isProcessingMeeting()) return false;
    MeetingSession session;
    session.id = Uuid::random();
    session.createdAt = m_.main->wallNow();
    session.status = MeetingStatus::recording;
    auto started = m_.recorder->start(scope, session, *m_.store, normalizedMicUID());
    if (!started) {
        dismissPanels();
        log_.error("meeting start failed: %s", started.error().message.c_str());
        presentMeetingStartError(started.error());
        return false;
    }
    m_.store->upsert(*started);
    recordingSessionID_ = started->id;
    presentRecordingIndicator();
    log_.info("meeting recording started");
    if (appState_) appState_->playAlertSound(appState_->meetingStartSoundName());
    return true;
}

void FeatureCoordinator::presentRecordingIndicator() {
    std::weak_ptr<void> alive = lifetime_.token();
    auto elapsed = [this, alive] { return alive.expired() ? 0.0 : m_.recorder->elapsed(); };
    auto stop = lifetime_.guard([this] { stopMeetingRecording(); });
    auto cancel = lifetime_.guard([this] { cancelMeetingRecording(); });
    if (currentOverlayStyle(*m_.defaults) != OverlayStyle::Notch || !island_) {
        if (m_.overlay) m_.overlay->showRecordingIndicator(elapsed, stop, cancel);
        return;
    }
    island_->showMeetingRecording(
        elapsed, [this, alive] { return alive.expired() ? 0.0f : m_.recorder->level(); }, stop, cancel);
    if (m_.overlay) m_.overlay->dismiss();
}

void FeatureCoordinator::stopMeetingRecording() {
    if (!hasMeetings() || !m_.recorder->isRecording()) return;
    if (appState_) appState_->playAlertSound(appState_->meetingStopSoundName());
    const std::optional<Uuid> id = std::exchange(recordingSessionID_, std::nullopt);
    isProcessingMeeting.set(true);
    // The gate belongs to this meeting until its processing ends.
    const Uuid gate = id.value_or(Uuid::random());
    processingSessionID_ = gate;
    const double length = m_.recorder->elapsed();
    const auto stopped = m_.recorder->stop();
    if (stopped) m_.store->upsert(*stopped);
    // (A stop without a record has released the gate already.)
    if (processingSessionID_ == gate) armProcessingWatchdog(gate, stopped ? stopped->durationSeconds : length);
    dismissPanels();
}

void FeatureCoordinator::cancelMeetingRecording() {
    if (!hasMeetings() || !m_.recorder->isRecording() || isProcessingMeeting()) return;
    m_.recorder->cancel();
    if (recordingSessionID_) m_.store->deleteSession(*recordingSessionID_);
    recordingSessionID_.reset();
    if (appState_) appState_->playAlertSound(appState_->meetingStopSoundName());
    dismissPanels();
    log_.info("meeting recording discarded");
}

void FeatureCoordinator::armProcessingWatchdog(const Uuid& sessionID, double meetingSeconds) {
    processingWatchdog_.cancel();
    processingWatchdog_ = m_.main->after(watchdogSeconds(meetingSeconds), lifetime_.guard([this, sessionID] {
        if (!isProcessingMeeting() || processingSessionID_ != sessionID) return;
        log_.error("meeting processing watchdog fired \u2014 releasing gate");
        // Exactly one outcome: the job is dropped, so a late result cannot undo this one.
        if (m_.processing) m_.processing->cancel(sessionID);
        if (auto session = m_.store->session(sessionID);
            session && (session->status == MeetingStatus::recording || session->status == MeetingStatus::processing)) {
            session->status = MeetingStatus::failed;
            session->errorMessage = kWatchdogMessage;
            m_.store->upsert(*session);
        }
        finishProcessing(sessionID);
    }));
}

void FeatureCoordinator::finishProcessing(const Uuid& sessionID) {
    // A job that ends after its gate was released (by the watchdog) belongs to no gate any more: a newer
    // meeting's gate and identifier stay as they are.
    if (processingSessionID_ != sessionID) return;
    processingWatchdog_.cancel();
    processingWatchdog_ = {};
    processingSessionID_.reset();
    isProcessingMeeting.set(false);
    if (!m_.recorder->isRecording()) dismissPanels();
}

void FeatureCoordinator::dismissPanels() {
    if (m_.overlay) m_.overlay->dismiss();
    if (island_) island_->endMeetingRecording();
}

void FeatureCoordinator::presentMeetingStartError(const Error& error) {
    if (appState_) appState_->playAlertSound(appState_->errorSoundName());
    if (!m_.alerts) return;
    Alert alert;
    alert.style = AlertStyle::Warning;
    alert.message = "Couldn't start meeting recording";
    alert.informativeText = error.message;
    alert.buttons = {"OK"};
    m_.alerts->runModal(alert);
}

// ---- The elapsed time ----

void FeatureCoordinator::startElapsedTicker() {
    stopElapsedTicker();
    meetingElapsed.set(m_.recorder->elapsed());
    elapsedTicker_ = m_.main->every(1.0, lifetime_.guard([this] { meetingElapsed.set(m_.recorder->elapsed()); }));
}

void FeatureCoordinator::stopElapsedTicker() {
    elapsedTicker_.cancel();
    elapsedTicker_ = {};
    meetingElapsed.set(0);
}

// ---- Meetings a previous run left unfinished ----

void FeatureCoordinator::recoverInterruptedMeetings() {
    std::vector<MeetingSession> interrupted;
    for (const auto& session : m_.store->sessions())
        if (session.status == MeetingStatus::recording || session.status == MeetingStatus::processing)
            interrupted.push_back(session);
    if (interrupted.empty()) return;
    // A quit between the stop and the move of the microphone's file left it where it was written: it
    // belongs to the newest meeting that started before it was written.
    if (!m_.microphoneFolder.empty()) {
        auto newestFirst = interrupted;
        std::stable_sort(newestFirst.begin(), newestFirst.end(), [](const auto& a, const auto& b) {
            return a.createdAt.secondsSince1970 > b.createdAt.secondsSince1970;
        });
        for (const auto& session : newestFirst)
            if (session.micAudioFileName)
                MeetingRecorder::movePendingMicrophoneFile(m_.microphoneFolder, m_.store->sessionDirectory(session.id),
                                                           session.createdAt);
    }
    const std::string locale = localePreference();
    for (auto session : interrupted) {
        bool anyAudio = false;
        for (const auto& name : {session.micAudioFileName, session.systemAudioFileName}) {
            if (!name) continue;
            const auto file = m_.store->audioFile(session.id, *name);
            std::error_code ec;
            if (file && fs::file_size(*file, ec) > 0 && !ec) anyAudio = true;
        }
        if (!anyAudio) {
            session.status = MeetingStatus::failed;
            session.errorMessage = kInterruptedEmptyMessage;
            m_.store->upsert(session);
            log_.error("discarded empty interrupted meeting");
            continue;
        }
        session.status = MeetingStatus::processing;
        session.errorMessage.reset();
        m_.store->upsert(session);
        log_.info("resuming interrupted meeting from disk");
        if (m_.processing) m_.processing->process(session.id, locale, [] {});
    }
}

} // namespace talvora
