#pragma once

#include "Meetings/MeetingParts.h"
#include "Meetings/MeetingSession.h"
#include "Meetings/SystemAudioCapture.h"
#include "Meetings/SystemAudioScope.h"
#include "Transcription/AudioRecorder.h"
#include "foundation/Error.h"
#include "foundation/Lifetime.h"
#include "foundation/Log.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace talvora {

class MeetingStore;

// The recorder's own error: a second meeting while one records.
struct MeetingRecorderError {
    static constexpr const char* kDomain = "MeetingRecorderError";
    enum Code { alreadyRecording = 1 };
    static Error make(Code) { return {kDomain, alreadyRecording, "A meeting recording is already in progress."}; }
};

// Records one meeting at a time as two tracks in the meeting's folder: what the other participants say
// (the system-audio capture, straight into "system.wav") and the user's microphone (a recorder of its
// own, whose file is moved to "mic.wav" when the meeting stops). Publishes whether it records, the
// elapsed time and one level for the meters. A stop returns the record ready for processing; the final
// record, once the microphone file is in place, comes through onFinalized. Main thread only.
//
// The microphone's file is written in the meetings folder's ".microphone" folder rather than the
// temporary folder, so that a quit before it was moved loses nothing: movePendingMicrophoneFile() puts
// it in place at the next start.
class MeetingRecorder final : public MeetingRecording {
public:
    struct Environment {
        Scheduler& main;
        AudioInputDevices& devices;
        AudioCaptureService& capture;
        SystemAudioTap& tap;
        std::string applicationIdentifier;
        // Where the microphone's file is written while a meeting records.
        std::filesystem::path microphoneFolder;
        // Whether a playback stream belongs to a meeting application (see SystemAudioCapture).
        std::function<bool(const PlaybackStreamInfo&)> isMeetingStream;
    };

    explicit MeetingRecorder(Environment environment);
    ~MeetingRecorder() override;
    MeetingRecorder(const MeetingRecorder&) = delete;
    MeetingRecorder& operator=(const MeetingRecorder&) = delete;

    // Starts recording `session` (a new record) into its folder; the record as recorded (status
    // recording, both file names set). `deviceUID`: the microphone, or nothing for the default input.
    Result<MeetingSession, Error> start(SystemAudioScope scope, const MeetingSession& session, MeetingStore& store,
                                        const std::optional<std::string>& deviceUID) override;
    // Ends the running meeting: its record with status processing and its duration; nothing when none
    // records, or when there is no record (then onAborted).
    std::optional<MeetingSession> stop() override;
    // Discards the meeting being recorded and its folder. Callers call it only while a meeting records.
    void cancel() override;

    // A microphone file left in the microphone folder by a quit before it was moved: moved to
    // "mic.wav" in `directory` when that is missing and the file was written after `since` (the
    // meeting's start). True when a file was put in place.
    static bool movePendingMicrophoneFile(const std::filesystem::path& microphoneFolder,
                                          const std::filesystem::path& directory, Date since);

    // Waits until both tracks' queued work has run (tests, benchmarks).
    void waitForPendingWork() {
        micRecorder_.waitForPendingWork();
        systemCapture_.waitForPendingWork();
    }

    // What the system track's last run recorded (nothing before the first stop).
    const std::optional<SystemAudioRunSummary>& lastSystemRun() const { return systemCapture_.lastRunSummary(); }

private:
    void startTimer();
    void finalizeMicLeg(const std::optional<std::filesystem::path>& tempURL, const std::filesystem::path& directory,
                        MeetingSession session);
    void updateLevel();

    Scheduler& main_;
    AudioRecorder micRecorder_;
    SystemAudioCapture systemCapture_;
    float micLevel_ = 0;
    float systemLevel_ = 0;
    Connection micLevelConnection_;
    Cancellable timer_;
    std::optional<double> startInstant_;
    std::optional<MeetingSession> session_;
    std::optional<std::filesystem::path> sessionDirectory_;
    bool hasFiredTerminalCallback_ = false;
    bool micLegFailed_ = false;
    Logger log_{"MeetingRecorder"};
    Lifetime lifetime_;
};

} // namespace talvora
