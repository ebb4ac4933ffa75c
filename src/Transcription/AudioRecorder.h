#pragma once

#include "Transcription/AudioRecorderError.h"
#include "Transcription/WavFileWriter.h"
#include "foundation/Error.h"
#include "foundation/Lifetime.h"
#include "foundation/Paths.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/SerialQueue.h"
#include "foundation/Signal.h"
#include "platform/AudioCapture.h"
#include "platform/AudioInputDevices.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace talvora {

// Records one microphone at a time into a temporary 16 kHz mono 16-bit WAV file, hands live 24 kHz
// mono 16-bit chunks to whoever listens, publishes a smoothed input level, says once real audio has
// arrived, and reports a failure when no audio arrives, the capture fails at run time or the file
// cannot be written.
//
// Threads: the owner calls it on the main thread (the Scheduler handed in). Capture sessions are built
// and torn down on the ".capture.session" queue; every captured buffer is handled on the
// ".capture.samples" queue, where onPCM16Samples is called too. Readiness, level, failures and stop
// completions reach the owner on the main thread.
//
// Files: every recording owns its own file. A stop hands the file to the owner, who deletes it with
// cleanup(file) once consumed; nothing the recorder does later (another recording, a late cancel, a
// failure) touches a file it handed out, and cleanup never touches a recording in progress.
class AudioRecorder {
public:
    using StopCompletion = std::function<void(std::optional<std::filesystem::path> file)>;
    // `partialAudio` is the audio written before the failure, finished and readable, when there was any;
    // it belongs to the owner like a stopped recording's file. A failure that finds no handler set (the
    // owner is stopping the recording) hands its audio to that stop's completion instead.
    using FailureHandler =
        std::function<void(const Error& error, const std::optional<std::filesystem::path>& partialAudio)>;
    // One live chunk: 16-bit signed little-endian mono samples at 24 kHz.
    using PCM16Handler = std::function<void(std::span<const std::uint8_t> chunk)>;

    struct Environment {
        Scheduler& main;
        AudioInputDevices& devices;
        AudioCaptureService& capture;
        // Prefix of the queue labels.
        std::string applicationIdentifier;
        // Where recordings are written (a folder only this user can read).
        std::filesystem::path temporaryDirectory;
        // Cap on one recording's audio data; the WAV format's own limit unless set lower.
        std::uint64_t maxFileDataBytes = WavFileWriter::kMaxDataBytes;
        // The file keeps the clock from the start of the recording to its stop: what the device did not
        // capture (a late start, a gap in its stream) is silence at its place. Buffers are placed by
        // their capture time where the device gives one (audio handed over late, after a stall, keeps
        // its place), else by their arrival. For a track laid beside another one.
        bool keepsClock = false;
        // Where they are written when `temporaryDirectory` cannot be made this user's own and private
        // (another user made it first, a link stands in its place): a folder in this user's home;
        // none when empty.
        std::filesystem::path fallbackTemporaryDirectory;
        // Runs on the samples queue after the folder was checked and before the file is made in it, with
        // the folder's path (tests: something renamed in between must not move where the file lands).
        std::function<void(const std::filesystem::path& folder)> beforeRecordingFileCreated;
    };

    // How far a keeping-the-clock file may fall behind where its next buffer belongs before silence fills
    // the gap: the jitter of buffers placed by their arrival, and the conversion's rounding for buffers
    // placed by their capture time.
    static constexpr double kClockSlackSeconds = 0.25;
    static constexpr double kTimedClockSlackSeconds = 0.01;

    explicit AudioRecorder(Environment environment);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // The file format (16 kHz, mono, 16-bit, interleaved) and the live chunk format (24 kHz).
    static const AudioStreamFormat& recordingTargetFormat();
    static const AudioStreamFormat& pcm16TargetFormat();

    // Opens the device (a UID, "default", empty or absent: the default device; an unknown UID falls back
    // to the default) and starts capturing. Returns once the capture runs, or the error. `clockOrigin`:
    // where a file that keeps the clock begins (the start of a track it is laid beside); now if not given.
    Result<void, Error> startRecording(const std::optional<std::string>& deviceUID,
                                       std::optional<double> clockOrigin = std::nullopt);
    // Ends the recording; `completion` runs on the main thread with the finished file, or nothing when no
    // audio was recorded.
    void stopRecording(StopCompletion completion);
    // The same as stopRecording, logged as a dismissal whose audio is kept.
    void cancelRecordingKeepingAudio(StopCompletion completion);
    // Ends the recording and deletes its audio.
    void cancelRecording();
    // Deletes the file the most recent stop (or failure) handed out, unless already deleted.
    void cleanup();
    // Deletes a file this recorder handed out; any other path is left alone.
    void cleanup(const std::filesystem::path& file);
    // The checked folder, held open, that a file this recorder handed out (and not yet cleaned up) was
    // made in; none for any other path. Read the file through it: its path may lead elsewhere by now.
    std::shared_ptr<const paths::OpenDirectory> folderOf(const std::filesystem::path& file);
    // A path to such a file that leads through its held folder (the process's own view of the folder's
    // descriptor), for a reader that takes only paths: it reads the file that was made while the file is
    // handed out. The file's own path where the system offers no such view, or for any other path.
    std::filesystem::path pathThroughFolder(const std::filesystem::path& file);
    // Deletes what an earlier process left in the recordings folder: files of this recorder's naming
    // last written before `before` (a recording of this process is never older than its start). Returns
    // how many went.
    size_t removeRecordingsLeftBefore(std::filesystem::file_time_type before);

    // Main-thread state for the interface.
    Published<bool> isRecording{false};
    Published<float> audioLevel{0.0f};
    // Set by the owner on the main thread; called on the main thread.
    std::function<void()> onRecordingReady;
    FailureHandler onRecordingFailure;
    // Live chunks; may be set or cleared from any thread. A new handler starts with fresh resampler state.
    void setOnPCM16Samples(PCM16Handler handler);

    // Live chunks of the current (or last) recording that could not be produced while a chunk handler was
    // set: a streaming transcription fed by this recording misses audio when this is above 0.
    std::uint64_t droppedPCM16ChunkCount() const;

    const std::string& sessionQueueLabel() const { return sessionQueue_.label(); }
    const std::string& samplesQueueLabel() const { return samplesQueue_.label(); }
    // Waits until work already queued on the session and samples queues has run (tests, benchmarks).
    void waitForPendingWork();

private:
    struct Recording;
    struct BufferView;
    enum class FinishMode { Keep, Discard, AfterFailure };

    // Session queue.
    Result<std::shared_ptr<Recording>, Error> makeSession(const std::optional<std::string>& deviceUID,
                                                          double clockOrigin,
                                                          const std::shared_ptr<const paths::OpenDirectory>& folder);
    Result<CaptureDeviceInfo, Error> preferredCaptureDevice(const std::optional<std::string>& deviceUID,
                                                            const std::string& reason);
    std::optional<CaptureDeviceInfo> captureDevice(const std::string& uid);
    std::optional<CaptureDeviceInfo> defaultCaptureDevice();
    void teardownSessionLocked();
    void startBufferWatchdog(const std::shared_ptr<Recording>& recording);
    void cancelWatchdog();
    void handleSessionEvent(const std::shared_ptr<Recording>& recording, const CaptureSessionEvent& event);
    std::optional<std::filesystem::path> finishAudioFileLocked(const std::shared_ptr<Recording>& recording,
                                                               FinishMode mode);
    void stop(StopCompletion completion, const char* caller);
    void runOnSessionQueue(const std::function<void()>& work);
    void deleteHandedOut(std::optional<std::filesystem::path> file);

    // Any thread.
    void reportRecordingFailure(const Error& error, const std::shared_ptr<Recording>& recording);

    // Samples queue.
    void captureOutput(const std::shared_ptr<Recording>& recording, const AudioSampleBuffer& buffer);
    // `heardUntil`: when the buffer's last frame was captured (keeping the clock only).
    Result<void, Error> appendSampleBufferToFile(Recording& recording, BufferView& buffer, double heardUntil,
                                                 bool timed);
    // Silence up to `frame` (16 kHz frames from the recording's start), when the file is shorter.
    Result<void, Error> fillWithSilenceUntil(Recording& recording, std::int64_t frame);
    void emitPCM16IfNeeded(Recording& recording, BufferView& buffer);
    float updateAudioLevel(const std::shared_ptr<Recording>& recording, BufferView& buffer);

    double millisecondsSinceStart() const;

    Scheduler& main_;
    AudioInputDevices& devices_;
    AudioCaptureService& capture_;
    std::filesystem::path temporaryDirectory_;
    std::filesystem::path fallbackTemporaryDirectory_;
    std::uint64_t maxFileDataBytes_;
    bool keepsClock_;
    std::function<void(const std::filesystem::path&)> beforeRecordingFileCreated_;

    std::atomic<double> recordingStartTime_{0};
    std::atomic<int> bufferCount_{0};
    std::atomic<std::uint64_t> nextRecordingId_{1};
    // The recording the main thread's state belongs to; late posts of earlier recordings are dropped.
    std::atomic<std::uint64_t> mainRecordingId_{0};

    // Session queue only.
    std::unique_ptr<AudioCaptureSession> captureSession_;
    std::shared_ptr<Recording> current_;
    bool isSessionInterrupted_ = false;
    Cancellable watchdogTimer_;
    struct HandedOutFile {
        std::filesystem::path file;
        std::shared_ptr<const paths::OpenDirectory> folder;
    };
    std::vector<HandedOutFile> handedOutFiles_; // most recent last
    bool shuttingDown_ = false;

    mutable std::mutex pcm16Mutex_;
    std::shared_ptr<const PCM16Handler> onPCM16Samples_;
    std::uint64_t pcm16HandlerGeneration_ = 0;

    // Main thread: the audio a failure kept while the owner was not listening for failures (it was
    // stopping the recording at that moment), with its recording; the stop hands it out instead.
    struct UnclaimedAudio {
        std::uint64_t recordingId = 0;
        std::filesystem::path file;
    };
    std::optional<UnclaimedAudio> unclaimedFailureAudio_;
    void dropUnclaimedFailureAudio();

    mutable std::mutex lastRecordingMutex_;
    std::shared_ptr<Recording> lastStartedRecording_;

    Lifetime lifetime_;
    // Declared last: destroyed first, so no queued work outlives the state above.
    SerialQueue sessionQueue_;
    SerialQueue samplesQueue_;
};

} // namespace talvora
