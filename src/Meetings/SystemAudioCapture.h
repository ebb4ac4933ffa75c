#pragma once

#include "Meetings/SystemAudioCaptureError.h"
#include "Meetings/SystemAudioScope.h"
#include "foundation/Error.h"
#include "foundation/Lifetime.h"
#include "foundation/Log.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/AudioCapture.h"
#include "platform/SystemAudioTap.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace talvora {

// What one run of the capture left behind.
struct SystemAudioRunSummary {
    std::filesystem::path outputURL;
    SystemAudioScope scope = SystemAudioScope::meetingAppsOnly;
    // 16 kHz frames in the file.
    std::int64_t framesWritten = 0;
    // Playback streams whose audio reached the track.
    int streamsHeard = 0;
    // A meeting-applications-only run in which no meeting application played anything: the track is
    // silence all through (the scope is never widened on its own).
    bool noMeetingAudio = false;
    // The file stopped taking audio (disk full, ...): the first error; the track ends there.
    std::optional<std::string> writeError;
};

// Records what other applications play into a 16 kHz mono 16-bit WAV file while a meeting records (the
// system track), and reports its level for the recording indicator. The meeting-applications-only
// scope records the playback streams of the meeting applications and browsers (the caller's predicate
// decides which), including those that begin playing mid-meeting; the all-audio scope records every
// stream but this application's own. The streams are mixed on one timeline that runs with the clock,
// so the file is as long as the run and silent where nothing played: with no meeting application
// playing it records silence, never anything wider. Audio is placed where it was heard (the tap's capture
// time) where the tap gives one, so audio held up on its way keeps its place beside the microphone's.
//
// Threads: start, stop and onLevel belong to the main thread (the Scheduler handed in), where onLevel is
// called too. The tap hands each buffer over as it arrives; mixing and writing happen on the
// ".meeting.systemaudio" queue, which the main scheduler's 0.1 s tick keeps moving.
class SystemAudioCapture {
public:
    struct Environment {
        Scheduler& main;
        SystemAudioTap& tap;
        // Prefix of the processing queue's label.
        std::string applicationIdentifier;
        // Whether a playback stream belongs to a meeting application or browser. Asked on the tap's
        // thread, once per stream: it must be quick and safe to call from any thread.
        std::function<bool(const PlaybackStreamInfo&)> isMeetingStream;
    };

    // The file's format: 16-bit signed integers, 16000 Hz, one channel, interleaved.
    static const AudioStreamFormat& fileTargetFormat();
    // How far the mix trails the clock, so the buffers of every stream for a stretch are in before it is
    // written (what comes later still is dropped).
    static constexpr double kMixLatencySeconds = 0.25;
    // How far one tick moves the mix at most. After a stall (the process stopped) the clock has run on but
    // the audio heard meanwhile is still on its way: the mix catches up gradually, so that audio lands
    // where it was heard instead of after silence written in its place.
    static constexpr double kMaxMixStepSeconds = 0.15;
    // Level reports come at most this often.
    static constexpr double kLevelInterval = 0.1;

    explicit SystemAudioCapture(Environment environment);
    // Ends a running capture as stop() does.
    ~SystemAudioCapture();
    SystemAudioCapture(const SystemAudioCapture&) = delete;
    SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

    // The level of what the track records, 0 to 1 (the RMS of the mix). Set by the owner; kept across runs.
    std::function<void(float level)> onLevel;

    // Creates the file at `outputURL` (which must not exist yet) and starts capturing into it. Fails with
    // a SystemAudioCaptureError: alreadyCapturing (the running capture goes on), audioFileCreationFailed,
    // tapCreationFailed (the sound server cannot be reached) or ioProcFailed (its streams could not be
    // listed); a failed start leaves no file behind.
    Result<void, Error> start(SystemAudioScope scope, const std::filesystem::path& outputURL);
    // Writes out everything captured until now, closes the file and returns it; nothing when no run was
    // active.
    std::optional<std::filesystem::path> stop();

    bool isCapturing() const { return capturing_.load(); }
    // Where the running capture's track begins, on the main scheduler's clock: its time 0, for a track
    // laid beside it. Nothing when no run is active.
    std::optional<double> startTime() const;
    // The summary of the last run that stopped; nothing before the first.
    const std::optional<SystemAudioRunSummary>& lastRunSummary() const { return lastRun_; }

    const std::string& processingQueueLabel() const { return queue_.label(); }
    // Waits until the work queued so far on the processing queue has run (tests, benchmarks).
    void waitForPendingWork() { queue_.drain(); }

private:
    struct Run;
    // Processing queue.
    // `arrival`: when the tap handed the buffer over, on the main scheduler's clock.
    void process(Run& run, std::uint32_t stream, const AudioSampleBuffer& buffer, double arrival);
    // Mixes out what lies before `until` (seconds of the run).
    void advance(const std::shared_ptr<Run>& run, double now, double until, bool reportLevel);
    void write(Run& run, std::span<const float> mixed);

    Scheduler& main_;
    SystemAudioTap& tap_;
    std::function<bool(const PlaybackStreamInfo&)> isMeetingStream_;
    std::atomic<bool> capturing_{false};
    std::shared_ptr<Run> run_;
    Cancellable tick_;
    std::optional<SystemAudioRunSummary> lastRun_;
    Logger log_{"MeetingAudio"};
    Lifetime lifetime_;
    // Declared last: destroyed first, so no queued work outlives the state above.
    SerialQueue queue_;
};

} // namespace talvora
