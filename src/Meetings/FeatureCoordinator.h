#pragma once

#include "Meetings/MeetingParts.h"
#include "Meetings/SystemAudioScope.h"
#include "foundation/Lifetime.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

class AlertPresenter;
class AppState;
class MeetingApps;
class MeetingStore;
class NotchIslandManager;
class NotificationCenter;
class SettingsStore;
struct PipelineHistoryItem;

namespace notifications {
// Posted with no object to start a meeting recording, or to finish the running one.
inline constexpr const char* kTalvoraStartMeetingRecording = "talvoraStartMeetingRecording";
// Posted with no object to import an audio file as a new meeting; the user-info entry kMeetingAudioUrlKey
// holds the file as a std::filesystem::path.
inline constexpr const char* kTalvoraImportMeetingAudio = "talvoraImportMeetingAudio";
inline constexpr const char* kMeetingAudioUrlKey = "url";
} // namespace notifications

// The meeting side. Without a store, a recorder and settings the coordinator has no meetings.
struct FeatureCoordinatorMeetings {
    Scheduler* main = nullptr;
    SettingsStore* defaults = nullptr;
    MeetingStore* store = nullptr;
    MeetingRecording* recorder = nullptr;
    MeetingDetection* detector = nullptr;
    MeetingOverlay* overlay = nullptr;
    MeetingProcessingQueue* processing = nullptr;
    MeetingApps* apps = nullptr;
    AlertPresenter* alerts = nullptr;
    // Where the meeting recorder writes the microphone (see MeetingRecorder).
    std::filesystem::path microphoneFolder;
    // The selection assistant switched on or off (absent until there is one).
    std::function<void(bool enabled)> setSelectionAssistant;
    // The transform shortcuts started (at every toggle application) and stopped at termination.
    std::function<void()> startTransformShortcuts;
    std::function<void()> stopTransformShortcuts;
};

// Owns the optional features (meetings, selection assistant, transform shortcuts, the island) and
// switches them on and off, and carries a meeting from its start to the end of its processing. Main
// thread only.
//
// Meetings: a detected meeting is offered in the record prompt; a start records it, a stop hands it to
// processing behind the processing gate (no meeting starts and no prompt shows until its processing
// ends), a cancel discards it. The gate belongs to one meeting at a time: only that meeting's outcome
// opens it, and its watchdog (which gives up on processing that never ends) is bounded by the meeting's
// length. Meetings a previous run left recording or processing are processed again at the first start.
class FeatureCoordinator {
public:
    using Meetings = FeatureCoordinatorMeetings;

    // The settings read here.
    static constexpr const char* kMeetingDetectionEnabledKey = "meeting_detection_enabled";
    static constexpr const char* kSelectionAssistantEnabledKey = "selection_assistant_enabled";
    static constexpr const char* kMeetingAudioScopeKey = "meeting_audio_scope";

    // Processing that never ends releases the gate after this long, plus kWatchdogSecondsPerAudioSecond
    // for every second of the meeting (its transcription and notes are bounded by its length).
    static constexpr double kWatchdogBaseSeconds = 300;
    static constexpr double kWatchdogSecondsPerAudioSecond = 3;
    static constexpr const char* kWatchdogMessage = "Transcription stopped responding. The audio is still saved.";
    static constexpr const char* kInterruptedEmptyMessage = "This recording was interrupted before any audio was saved.";

    // The island whose quick actions and recent list the coordinator serves, and the centre it posts
    // them to; both optional.
    explicit FeatureCoordinator(NotchIslandManager* island = nullptr, NotificationCenter* notifications = nullptr,
                                Meetings meetings = {});
    ~FeatureCoordinator();

    // Remembers the controller and applies the feature toggles; safe to call again after setup reruns.
    // The first call also wires the callbacks, the notifications and the island, and recovers the
    // meetings a previous run left unfinished.
    void start(AppState& appState);
    // Stops every optional feature; a meeting that records is stopped and kept for the next start.
    void stopAll();

    // Starts a meeting; true when it records. Not while one records or processes.
    bool startMeetingRecording(SystemAudioScope scope);
    // Ends the running meeting and hands it to processing.
    void stopMeetingRecording();
    // Discards the running meeting.
    void cancelMeetingRecording();
    // Applies the meeting-detection and selection-assistant settings and starts the transform shortcuts.
    void applyToggles();

    // The controller handed to the last start(), and how often the feature toggles were applied.
    AppState* appState() const { return appState_; }
    int startCount() const { return startCount_; }

    // The island's recent list: up to three texts of the latest dictations (newest first), each the
    // cleaned text or, when that is empty, the raw one, trimmed; empty ones are skipped.
    static std::vector<std::string> recentTranscripts(const std::vector<PipelineHistoryItem>& history);
    // The four settings whose change re-applies the toggles, as one text.
    std::string toggleFingerprint() const;
    // The stored scope; the default for anything else.
    SystemAudioScope storedAudioScope() const;
    // How long the processing of a meeting this long may take before the gate is released.
    static double watchdogSeconds(double meetingSeconds);

    Published<bool> isMeetingRecording{false};
    Published<bool> isProcessingMeeting{false};
    Published<double> meetingElapsed{0};

private:
    bool hasMeetings() const;
    bool flag(const char* key) const;
    void wireMeetingCallbacks();
    void wireNotifications();
    void wireNotchIsland();
    void recoverInterruptedMeetings();
    void applyTogglesIfChanged();
    void meetingDetected(const MeetingDetectionInfo& info);
    void presentRecordingIndicator();
    void presentMeetingStartError(const Error& error);
    void armProcessingWatchdog(const Uuid& sessionID, double meetingSeconds);
    void finishProcessing(const Uuid& sessionID);
    void startElapsedTicker();
    void stopElapsedTicker();
    void dismissPanels();
    std::optional<std::string> normalizedMicUID() const;
    std::string localePreference() const;
    void post(const char* name) const;

    NotchIslandManager* island_;
    NotificationCenter* notifications_;
    Meetings m_;
    AppState* appState_ = nullptr;
    int startCount_ = 0;
    std::optional<Uuid> recordingSessionID_;
    // The meeting whose processing holds the gate.
    std::optional<Uuid> processingSessionID_;
    Cancellable elapsedTicker_;
    Cancellable processingWatchdog_;
    std::string lastToggleFingerprint_;
    std::vector<Connection> connections_;
    Logger log_{"FeatureCoordinator"};
    Lifetime lifetime_;
};

} // namespace talvora
