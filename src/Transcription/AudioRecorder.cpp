#include "Transcription/AudioRecorder.h"

#include "Transcription/AudioDevice.h"
#include "Transcription/LiveAudioLevelNormalizer.h"
#include "Transcription/StreamingResampler.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvora {

namespace {

const Logger& log() {
    static const Logger logger("Recording");
    return logger;
}

constexpr double kWatchdogSeconds = 2.0;
constexpr int kLoggedBuffers = 40;
// The status a failed sample copy reports (a buffer holding fewer bytes than its frames need).
constexpr int kCopyFailedStatus = -50;

const char* boolText(bool value) { return value ? "true" : "false"; }

std::string sampleTypeName(const AudioStreamFormat& format) {
    switch (format.sampleType) {
    case AudioSampleType::Float32: return "float32";
    case AudioSampleType::Float64: return "float64";
    case AudioSampleType::Int16: return "int16";
    case AudioSampleType::Int32: return "int32";
    case AudioSampleType::Other: return format.encodingName.empty() ? "other" : format.encodingName;
    }
    return "other";
}

std::string decimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// The format's settings, as the recorder asks the writer for them.
std::string settingsText(const AudioStreamFormat& format) {
    const bool isFloat =
        format.sampleType == AudioSampleType::Float32 || format.sampleType == AudioSampleType::Float64;
    return "{format=" + sampleTypeName(format) + ", sampleRate=" + decimal(format.sampleRate) +
           ", channels=" + std::to_string(format.channelCount) +
           ", bitDepth=" + std::to_string(bytesPerSample(format.sampleType) * 8) +
           ", float=" + boolText(isFloat) +
           ", bigEndian=false, nonInterleaved=" + boolText(!format.interleaved) + "}";
}

// The message of an unusable format, or nothing.
std::optional<std::string> formatProblem(const AudioStreamFormat& format, const std::string& context) {
    if (format.sampleType == AudioSampleType::Other)
        return context + " is not PCM (commonFormat=" + sampleTypeName(format) +
               ", settings=" + settingsText(format) + ").";
    if (format.channelCount == 0) return context + " reported zero channels.";
    if (!(format.sampleRate > 0))
        return context + " reported an invalid sample rate (" + decimal(format.sampleRate) + ").";
    return std::nullopt;
}

// Whether the buffer holds all the bytes its frames need.
bool holdsAllSamples(const AudioSampleBuffer& buffer, const AudioStreamFormat& format) {
    const std::uint64_t needed = static_cast<std::uint64_t>(buffer.frameCount) * format.channelCount *
                                 bytesPerSample(format.sampleType);
    return buffer.data.size() >= needed;
}

std::string copyFailedMessage() {
    return "Could not copy sample buffer data (OSStatus " + std::to_string(kCopyFailedStatus) + ").";
}

template <class T> T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

double sampleAt(const std::uint8_t* base, AudioSampleType type, size_t index) {
    switch (type) {
    case AudioSampleType::Float32: return load<float>(base + index * 4);
    case AudioSampleType::Float64: return load<double>(base + index * 8);
    case AudioSampleType::Int16: return load<std::int16_t>(base + index * 2) / 32768.0;
    case AudioSampleType::Int32: return load<std::int32_t>(base + index * 4) / 2147483648.0;
    case AudioSampleType::Other: return 0;
    }
    return 0;
}

// The frames mixed down to one channel (the channels' mean), full scale ±1.
void mixToMono(const AudioSampleBuffer& buffer, const AudioStreamFormat& format, std::vector<float>& out) {
    const size_t frames = buffer.frameCount;
    const size_t channels = format.channelCount;
    out.resize(frames);
    const std::uint8_t* base = buffer.data.data();
    if (channels == 1 && format.sampleType == AudioSampleType::Float32) {
        std::memcpy(out.data(), base, frames * sizeof(float));
        return;
    }
    for (size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (size_t c = 0; c < channels; ++c) {
            const size_t index = format.interleaved ? f * channels + c : c * frames + f;
            sum += sampleAt(base, format.sampleType, index);
        }
        out[f] = static_cast<float>(sum / static_cast<double>(channels));
    }
}

// Root mean square over every sample of every channel.
float rmsLevel(const AudioSampleBuffer& buffer, const AudioStreamFormat& format) {
    const size_t count = static_cast<size_t>(buffer.frameCount) * format.channelCount;
    if (count < 1) return 0;
    double sum = 0;
    const std::uint8_t* base = buffer.data.data();
    if (format.sampleType == AudioSampleType::Int16) {
        for (size_t i = 0; i < count; ++i) {
            const double v = load<std::int16_t>(base + i * 2) / 32768.0;
            sum += v * v;
        }
    } else if (format.sampleType == AudioSampleType::Float32) {
        for (size_t i = 0; i < count; ++i) {
            const double v = load<float>(base + i * 4);
            sum += v * v;
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            const double v = sampleAt(base, format.sampleType, i);
            sum += v * v;
        }
    }
    return static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

void floatsToInt16(const std::vector<float>& in, std::vector<std::int16_t>& out) {
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const float scaled = std::round(in[i] * 32768.0f);
        out[i] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    }
}

// A resampler for this source rate, or nothing when the rate is not one a device can have.
std::unique_ptr<StreamingResampler> makeResampler(double sourceRate, double targetRate) {
    const double rounded = std::round(sourceRate);
    if (!(rounded >= 1.0 && rounded <= 1'000'000.0)) return nullptr;
    auto resampler =
        std::make_unique<StreamingResampler>(static_cast<int>(rounded), static_cast<int>(targetRate));
    if (!resampler->isValid()) return nullptr;
    return resampler;
}

} // namespace

// ---- Per-recording state ----

// One recording: its file, its counters and its converters. Buffers of a capture session are bound to
// the recording the session was built for, so nothing of one recording can reach another's file.
struct AudioRecorder::Recording {
    Recording(std::uint64_t id, std::shared_ptr<const paths::OpenDirectory> folder, std::string name)
        : id(id), folder(std::move(folder)), url(this->folder->path() / name) {}

    const std::uint64_t id;
    // The checked folder, held open: the file is made, and a discarded one removed, inside it.
    const std::shared_ptr<const paths::OpenDirectory> folder;
    const std::filesystem::path url;
    // On the main scheduler's clock: the start, and the stop once asked for (recordings that keep it).
    double clockOrigin = 0;
    std::atomic<double> clockEnd{-1};
    std::atomic<bool> recording{false};
    std::atomic<std::uint64_t> droppedChunks{0};
    // The microphone's name, set before the session starts.
    std::string deviceName;

    // Session queue.
    bool failureReported = false;
    bool finished = false;

    // Samples queue.
    std::unique_ptr<WavFileWriter> writer;
    std::uint64_t recordedFrameCount = 0;
    std::optional<Error> fileWriteError;
    bool loggedCaptureFormat = false;
    bool readyFired = false;
    bool loggedChunkDrop = false;
    LiveAudioLevelNormalizer normalizer;
    std::optional<AudioStreamFormat> fileConverterFormat;
    std::unique_ptr<StreamingResampler> fileConverter;
    std::optional<AudioStreamFormat> chunkConverterFormat;
    std::unique_ptr<StreamingResampler> chunkConverter;
    std::uint64_t chunkHandlerGeneration = 0;
    std::vector<float> mono;
    std::vector<float> resampled;
    std::vector<std::int16_t> pcm;
};

// One captured buffer on its way through the three paths; the mono mix is made once and shared.
struct AudioRecorder::BufferView {
    const AudioSampleBuffer& buffer;
    std::vector<float>& mono;
    bool mixed = false;

    const std::vector<float>& monoSamples(const AudioStreamFormat& format) {
        if (!mixed) {
            mixToMono(buffer, format, mono);
            mixed = true;
        }
        return mono;
    }
};

// ---- Construction ----

const AudioStreamFormat& AudioRecorder::recordingTargetFormat() {
    static const AudioStreamFormat format{AudioSampleType::Int16, 16000.0, 1, true, {}};
    return format;
}

const AudioStreamFormat& AudioRecorder::pcm16TargetFormat() {
    static const AudioStreamFormat format{AudioSampleType::Int16, 24000.0, 1, true, {}};
    return format;
}

AudioRecorder::AudioRecorder(Environment environment)
    : main_(environment.main), devices_(environment.devices), capture_(environment.capture),
      // Never the shared temporary folder itself: recordings are the user's speech.
      temporaryDirectory_(environment.temporaryDirectory.empty()
                              ? paths::privateTemporaryDirectory(environment.applicationIdentifier)
                              : std::move(environment.temporaryDirectory)),
      fallbackTemporaryDirectory_(std::move(environment.fallbackTemporaryDirectory)),
      maxFileDataBytes_(environment.maxFileDataBytes), keepsClock_(environment.keepsClock),
      beforeRecordingFileCreated_(std::move(environment.beforeRecordingFileCreated)),
      sessionQueue_(environment.applicationIdentifier + ".capture.session"),
      samplesQueue_(environment.applicationIdentifier + ".capture.samples") {}

AudioRecorder::~AudioRecorder() {
    runOnSessionQueue([this] {
        cancelWatchdog();
        teardownSessionLocked();
        if (current_) current_->recording = false;
        shuttingDown_ = true;
    });
    // Buffers already queued find their recording stopped; an open writer finishes with its recording.
    samplesQueue_.drain();
}

void AudioRecorder::runOnSessionQueue(const std::function<void()>& work) {
    if (sessionQueue_.isCurrent())
        work();
    else
        sessionQueue_.sync(work);
}

void AudioRecorder::waitForPendingWork() {
    // Session work may queue sample work and the other way round: settle both.
    for (int i = 0; i < 3; ++i) {
        sessionQueue_.drain();
        samplesQueue_.drain();
    }
}

double AudioRecorder::millisecondsSinceStart() const {
    return (main_.now() - recordingStartTime_.load()) * 1000.0;
}

void AudioRecorder::setOnPCM16Samples(PCM16Handler handler) {
    std::lock_guard lock(pcm16Mutex_);
    onPCM16Samples_ = handler ? std::make_shared<const PCM16Handler>(std::move(handler)) : nullptr;
    ++pcm16HandlerGeneration_;
}

std::uint64_t AudioRecorder::droppedPCM16ChunkCount() const {
    std::lock_guard lock(lastRecordingMutex_);
    return lastStartedRecording_ ? lastStartedRecording_->droppedChunks.load() : 0;
}

// ---- Devices ----

std::optional<CaptureDeviceInfo> AudioRecorder::defaultCaptureDevice() {
    if (auto device = devices_.defaultCaptureDevice()) return device;
    auto discovered = AudioDevice::captureDevices(devices_);
    if (!discovered.empty()) return discovered.front();
    return std::nullopt;
}

std::optional<CaptureDeviceInfo> AudioRecorder::captureDevice(const std::string& uid) {
    // The stored choice is a trimmed UID (see AudioDevice): compare trimmed on both sides.
    const auto wanted = text::trimmed(uid);
    for (auto& device : AudioDevice::captureDevices(devices_))
        if (text::trimmed(device.uid) == wanted) return device;
    return std::nullopt;
}

Result<CaptureDeviceInfo, Error>
AudioRecorder::preferredCaptureDevice(const std::optional<std::string>& deviceUID,
                                      const std::string& reason) {
    const std::string uid = deviceUID ? std::string(text::trimmed(*deviceUID)) : std::string();
    if (uid.empty() || uid == "default") {
        auto device = defaultCaptureDevice();
        if (!device) return fail(AudioRecorderError::missingInputDevice());
        log().info("%s — using system default device: %s", reason.c_str(), device->name.c_str());
        return *device;
    }
    if (auto device = captureDevice(uid)) {
        log().info("%s — keeping selected device: %s [uid=%s]", reason.c_str(), device->name.c_str(),
                   device->uid.c_str());
        return *device;
    }
    auto fallback = defaultCaptureDevice();
    if (!fallback) return fail(AudioRecorderError::missingInputDevice());
    log().info("%s — selected device unavailable [uid=%s], falling back to system default: %s [uid=%s]",
               reason.c_str(), uid.c_str(), fallback->name.c_str(), fallback->uid.c_str());
    return *fallback;
}

// ---- Session ----

Result<void, Error> AudioRecorder::startRecording(const std::optional<std::string>& deviceUID,
                                                  std::optional<double> clockOrigin) {
    const double started = main_.now();
    recordingStartTime_ = started;
    bufferCount_ = 0;
    log().info("startRecording() entered");

    // Checked at every start: a folder of the system's temporary folder may have been cleaned away since
    // and made again by someone else. A recording is the user's speech: never in a folder that is not
    // theirs alone.
    const auto folder = paths::openFirstPrivateDirectory({temporaryDirectory_, fallbackTemporaryDirectory_});
    if (!folder) {
        log().error("no private folder for the recording: %s", folder.error().c_str());
        // The last folder tried is the one in the user's own home: why it was refused is what they can mend.
        const std::string& reasons = folder.error();
        const auto last = reasons.rfind("; ");
        return fail(AudioRecorderError::failedToBeginFileRecording(
            "no folder that only you can open could be made for it (" +
            (last == std::string::npos ? reasons : reasons.substr(last + 2)) +
            "). Make sure the folders on its way are yours alone, then try again."));
    }
    if ((*folder)->path() != temporaryDirectory_)
        log().error("temporary folder unusable, recording in %s instead", (*folder)->path().c_str());

    std::optional<Error> failure;
    std::shared_ptr<Recording> recording;
    runOnSessionQueue([&] {
        auto made = makeSession(deviceUID, clockOrigin.value_or(started), *folder);
        if (!made) {
            failure = made.error();
            return;
        }
        recording = made.value();
        startBufferWatchdog(recording);
    });
    if (failure) return fail(*failure);

    {
        std::lock_guard lock(lastRecordingMutex_);
        lastStartedRecording_ = recording;
    }
    const std::uint64_t id = recording->id;
    mainRecordingId_ = id;
    main_.post(lifetime_.guard([this, id] {
        // A failed recording's audio that no stop came for is nobody's now.
        if (unclaimedFailureAudio_ && unclaimedFailureAudio_->recordingId != id) dropUnclaimedFailureAudio();
        if (mainRecordingId_ != id) return;
        isRecording.set(true);
        audioLevel.set(0.0f);
    }));
    log().info("startRecording() complete: %.3fms total", (main_.now() - started) * 1000.0);
    return {};
}

Result<std::shared_ptr<AudioRecorder::Recording>, Error>
AudioRecorder::makeSession(const std::optional<std::string>& deviceUID, double clockOrigin,
                           const std::shared_ptr<const paths::OpenDirectory>& folder) {
    teardownSessionLocked();
    if (current_) {
        // Started again without a stop: the earlier recording ends here and its audio is kept for cleanup.
        auto earlier = std::exchange(current_, nullptr);
        if (auto kept = finishAudioFileLocked(earlier, FinishMode::Keep))
            log().info("startRecording() while recording: earlier audio kept at %s", kept->c_str());
        earlier->recording = false;
    }

    auto device = preferredCaptureDevice(deviceUID, "initial start");
    if (!device) return fail(device.error());

    auto session = capture_.makeSession();
    auto recording = std::make_shared<Recording>(nextRecordingId_++, folder, Uuid::random().string() + ".wav");
    recording->clockOrigin = clockOrigin;
    recording->deviceName = std::string(text::trimmed(device->name));

    if (auto input = session->setInput(*device); !input) {
        const auto& problem = input.error();
        if (problem.kind == CaptureInputError::Kind::Rejected)
            return fail(AudioRecorderError::failedToCreateCaptureInput("Session rejected device input for " +
                                                                       device->name + "."));
        return fail(AudioRecorderError::failedToCreateCaptureInput(problem.description));
    }
    std::weak_ptr<Recording> weakRecording = recording;
    auto handler = [this, weakRecording](const AudioSampleBuffer& buffer) {
        if (auto owner = weakRecording.lock()) captureOutput(owner, buffer);
    };
    if (!session->setOutput(recordingTargetFormat(), handler, samplesQueue_))
        return fail(AudioRecorderError::failedToStartCaptureSession("Session rejected audio data output."));

    captureSession_ = std::move(session);
    isSessionInterrupted_ = false;
    captureSession_->setEventHandler([this, weakRecording](const CaptureSessionEvent& event) {
        if (auto owner = weakRecording.lock()) handleSessionEvent(owner, event);
    });
    log().info("configured capture session with device %s [uid=%s]", device->name.c_str(),
               device->uid.c_str());

    // Accept buffers from the first one the running session delivers.
    recording->recording = true;
    current_ = recording;
    captureSession_->startRunning();
    if (!captureSession_->isRunning()) {
        // The session stays until the next teardown; the recording never began.
        recording->recording = false;
        current_ = nullptr;
        (void)finishAudioFileLocked(recording, FinishMode::Discard);
        return fail(
            AudioRecorderError::failedToStartCaptureSession("Session failed to enter running state."));
    }
    log().info("capture session running with device %s [uid=%s]", device->name.c_str(), device->uid.c_str());
    return recording;
}

void AudioRecorder::teardownSessionLocked() {
    isSessionInterrupted_ = false;
    if (!captureSession_) return;
    captureSession_->setEventHandler(nullptr);
    captureSession_->detachOutput();
    if (captureSession_->isRunning()) captureSession_->stopRunning();
    captureSession_.reset();
}

void AudioRecorder::handleSessionEvent(const std::shared_ptr<Recording>& recording,
                                       const CaptureSessionEvent& event) {
    switch (event.kind) {
    case CaptureSessionEvent::Kind::RuntimeError: {
        const std::string message =
            event.errorDescription ? *event.errorDescription : "Unknown runtime error";
        // The session ran: the microphone stopped under it, rather than failing to start.
        reportRecordingFailure(event.deviceGone ? AudioRecorderError::microphoneDisconnected(recording->deviceName)
                                                : AudioRecorderError::microphoneStopped(message),
                               recording);
        break;
    }
    case CaptureSessionEvent::Kind::Interrupted:
        sessionQueue_.async([this, recording] {
            if (shuttingDown_ || !recording->recording || recording != current_) return;
            isSessionInterrupted_ = true;
            cancelWatchdog();
            log().info("capture session interrupted — waiting for recovery");
        });
        break;
    case CaptureSessionEvent::Kind::InterruptionEnded:
        sessionQueue_.async([this, recording] {
            if (shuttingDown_ || !recording->recording || recording != current_) return;
            isSessionInterrupted_ = false;
            log().info("capture session interruption ended — restarting watchdog");
            startBufferWatchdog(recording);
        });
        break;
    }
}

// ---- Watchdog ----

void AudioRecorder::cancelWatchdog() {
    watchdogTimer_.cancel();
    watchdogTimer_ = Cancellable();
}

void AudioRecorder::startBufferWatchdog(const std::shared_ptr<Recording>& recording) {
    const int baseline = bufferCount_;
    cancelWatchdog();
    std::weak_ptr<Recording> weakRecording = recording;
    watchdogTimer_ = main_.after(kWatchdogSeconds, lifetime_.guard([this, weakRecording, baseline] {
        sessionQueue_.async([this, weakRecording, baseline] {
            auto recording = weakRecording.lock();
            if (shuttingDown_ || !recording || !recording->recording || recording != current_) return;
            if (isSessionInterrupted_) {
                log().info("watchdog suspended while capture session is interrupted");
                return;
            }
            const int count = bufferCount_;
            if (count == baseline) {
                log().error("watchdog: no new buffers after %.1fs — giving up", kWatchdogSeconds);
                reportRecordingFailure(AudioRecorderError::noAudioBuffersReceived(), recording);
            } else {
                log().info("watchdog: %d new buffers after %.1fs — healthy", count - baseline,
                           kWatchdogSeconds);
            }
        });
    }));
}

// ---- Ending ----

std::optional<std::filesystem::path>
AudioRecorder::finishAudioFileLocked(const std::shared_ptr<Recording>& recording, FinishMode mode) {
    std::optional<std::filesystem::path> kept;
    // On the samples queue: waits for the buffers already queued, so they reach the file, and no buffer
    // is written after this.
    samplesQueue_.sync([&] {
        if (recording->finished) return;
        recording->finished = true;
        if (keepsClock_ && mode == FinishMode::Keep && recording->writer && !recording->fileWriteError &&
            recording->clockEnd.load() >= recording->clockOrigin) {
            const double rate = recordingTargetFormat().sampleRate;
            const auto end = std::llround((recording->clockEnd.load() - recording->clockOrigin) * rate);
            if (auto filled = fillWithSilenceUntil(*recording, end); !filled)
                log().error("audio file write failed: %s", filled.error().message.c_str());
        }
        const bool wrote = recording->recordedFrameCount > 0;
        std::uint64_t framesOnDisk = 0;
        bool finishedCleanly = false;
        if (recording->writer) {
            auto finish = recording->writer->finish();
            framesOnDisk = recording->writer->framesOnDisk();
            finishedCleanly = finish.ok();
            if (!finish.ok()) log().error("audio file finish failed: %s", finish.error().message.c_str());
            recording->writer.reset();
        }
        bool keep = false;
        switch (mode) {
        case FinishMode::Keep: keep = wrote && !recording->fileWriteError && finishedCleanly; break;
        case FinishMode::Discard: keep = false; break;
        case FinishMode::AfterFailure:
            // What reached the file before the failure is good audio: keep it when its header is complete.
            keep = framesOnDisk > 0 && finishedCleanly;
            break;
        }
        recording->recordedFrameCount = 0;
        if (keep)
            kept = recording->url;
        else
            ::unlinkat(recording->folder->descriptor(), recording->url.filename().c_str(), 0);
    });
    if (kept) handedOutFiles_.push_back({*kept, recording->folder});
    return kept;
}

void AudioRecorder::stopRecording(StopCompletion completion) { stop(std::move(completion), "stopRecording"); }

void AudioRecorder::cancelRecordingKeepingAudio(StopCompletion completion) {
    stop(std::move(completion), "cancelRecordingKeepingAudio");
}

void AudioRecorder::stop(StopCompletion completion, const char* caller) {
    log().info("%s() called: %.3fms after start, %d buffers received", caller, millisecondsSinceStart(),
               bufferCount_.load());
    {
        std::lock_guard lock(lastRecordingMutex_);
        if (lastStartedRecording_) lastStartedRecording_->clockEnd = main_.now();
    }
    sessionQueue_.async([this, caller, completion = std::move(completion)]() mutable {
        if (shuttingDown_) return;
        cancelWatchdog();
        teardownSessionLocked();
        std::optional<std::filesystem::path> url;
        std::optional<Error> unreportedFailure;
        std::optional<std::filesystem::path> failureAudio;
        if (auto recording = std::exchange(current_, nullptr)) {
            // A write failure still on its way to the failure path: report it here, with its audio, so it
            // is neither lost nor reported twice.
            std::optional<Error> writeError;
            samplesQueue_.sync([&] { writeError = recording->fileWriteError; });
            if (writeError && !recording->failureReported) {
                recording->failureReported = true;
                unreportedFailure = writeError;
                failureAudio = finishAudioFileLocked(recording, FinishMode::AfterFailure);
            } else {
                url = finishAudioFileLocked(recording, FinishMode::Keep);
            }
            recording->recording = false;
        }
        main_.post(lifetime_.guard([this, caller, url, completion = std::move(completion), unreportedFailure,
                                    failureAudio]() mutable {
            isRecording.set(false);
            audioLevel.set(0.0f);
            if (unreportedFailure && onRecordingFailure) onRecordingFailure(*unreportedFailure, failureAudio);
            // The recording failed just before this stop, while its owner no longer listened for
            // failures: what it kept is the stopped recording's audio.
            if (!url && !unreportedFailure && unclaimedFailureAudio_ &&
                unclaimedFailureAudio_->recordingId == mainRecordingId_) {
                url = std::exchange(unclaimedFailureAudio_, std::nullopt)->file;
                log().info("%s(): the recording had failed; handing out the audio it kept", caller);
            }
            if (completion) completion(url);
        }));
    });
}

void AudioRecorder::cancelRecording() {
    sessionQueue_.async([this] {
        if (shuttingDown_) return;
        cancelWatchdog();
        teardownSessionLocked();
        if (auto recording = std::exchange(current_, nullptr)) {
            (void)finishAudioFileLocked(recording, FinishMode::Discard);
            recording->recording = false;
        }
        main_.post(lifetime_.guard([this] {
            isRecording.set(false);
            audioLevel.set(0.0f);
            dropUnclaimedFailureAudio();
        }));
    });
}

void AudioRecorder::dropUnclaimedFailureAudio() {
    if (auto unclaimed = std::exchange(unclaimedFailureAudio_, std::nullopt)) cleanup(unclaimed->file);
}

void AudioRecorder::deleteHandedOut(std::optional<std::filesystem::path> file) {
    runOnSessionQueue([&] {
        if (handedOutFiles_.empty()) return;
        auto it = file ? std::find_if(handedOutFiles_.begin(), handedOutFiles_.end(),
                                      [&](const HandedOutFile& out) { return out.file == *file; })
                       : std::prev(handedOutFiles_.end());
        if (it == handedOutFiles_.end()) return;
        // In the folder it was made in, whatever its path names now.
        ::unlinkat(it->folder->descriptor(), it->file.filename().c_str(), 0);
        handedOutFiles_.erase(it);
    });
}

std::shared_ptr<const paths::OpenDirectory> AudioRecorder::folderOf(const std::filesystem::path& file) {
    std::shared_ptr<const paths::OpenDirectory> folder;
    runOnSessionQueue([&] {
        for (const auto& out : handedOutFiles_)
            if (out.file == file) folder = out.folder;
    });
    return folder;
}

std::filesystem::path AudioRecorder::pathThroughFolder(const std::filesystem::path& file) {
    const auto folder = folderOf(file);
    if (!folder) return file;
    const std::filesystem::path through =
        std::filesystem::path("/proc/self/fd") / std::to_string(folder->descriptor()) / file.filename();
    struct stat info {};
    if (::lstat(through.c_str(), &info) != 0) return file;
    return through;
}

void AudioRecorder::cleanup() { deleteHandedOut(std::nullopt); }

void AudioRecorder::cleanup(const std::filesystem::path& file) { deleteHandedOut(file); }

size_t AudioRecorder::removeRecordingsLeftBefore(std::filesystem::file_time_type before) {
    size_t removed = 0;
    std::vector<std::filesystem::path> left;
    for (const auto& folder : {temporaryDirectory_, fallbackTemporaryDirectory_}) {
        // Only in a folder of this user's: what another user's folder holds is not ours to delete.
        struct stat info {};
        if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) continue;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const auto& path = it->path();
            // Only names this recorder gives: another program's file in the folder is not ours to delete.
            const auto id = path.extension() == ".wav" ? Uuid::parse(path.stem().string()) : std::nullopt;
            if (!id || id->string() != path.stem().string()) continue;
            std::error_code fileError;
            if (!std::filesystem::is_regular_file(it->symlink_status(fileError)) || fileError) continue;
            if (it->last_write_time(fileError) >= before || fileError) continue;
            left.push_back(path);
        }
    }
    for (const auto& path : left) {
        std::error_code removeError;
        if (std::filesystem::remove(path, removeError)) ++removed;
    }
    return removed;
}

void AudioRecorder::reportRecordingFailure(const Error& error, const std::shared_ptr<Recording>& recording) {
    sessionQueue_.async([this, error, recording] {
        if (shuttingDown_ || recording->failureReported || recording != current_) return;
        recording->failureReported = true;
        cancelWatchdog();
        // Detach first, then finish: buffers already queued still reach the file, nothing comes after.
        teardownSessionLocked();
        auto kept = finishAudioFileLocked(recording, FinishMode::AfterFailure);
        recording->recording = false;
        current_ = nullptr;
        if (kept) log().info("recording failed: handing over the audio recorded until then");
        main_.post(lifetime_.guard([this, error, kept, id = recording->id] {
            isRecording.set(false);
            audioLevel.set(0.0f);
            if (onRecordingFailure)
                onRecordingFailure(error, kept);
            else if (kept)
                unclaimedFailureAudio_ = UnclaimedAudio{id, *kept};
        }));
    });
}

// ---- Captured buffers (samples queue) ----

void AudioRecorder::captureOutput(const std::shared_ptr<Recording>& recording,
                                  const AudioSampleBuffer& buffer) {
    Recording& rec = *recording;
    if (!rec.recording || rec.finished) return;
    double heardUntil = 0;
    const bool timed = buffer.captureTime && buffer.format && buffer.format->sampleRate > 0;
    if (keepsClock_) {
        // The stream's own time where it gives one: a buffer held up on its way here (a stall anywhere
        // after the device) belongs where it was heard, not where it arrived.
        heardUntil =
            timed ? *buffer.captureTime + buffer.frameCount / buffer.format->sampleRate : main_.now();
    }

    BufferView view{buffer, rec.mono};

    if (auto written = appendSampleBufferToFile(rec, view, heardUntil, timed); !written) {
        rec.fileWriteError = written.error();
        log().error("audio file write failed: %s", written.error().message.c_str());
        reportRecordingFailure(written.error(), recording);
        return;
    }
    emitPCM16IfNeeded(rec, view);
    const int n = ++bufferCount_;
    const float rms = updateAudioLevel(recording, view);
    if (n <= kLoggedBuffers) log().debug("buffer #%d at %.3fms, rms=%.6f", n, millisecondsSinceStart(), rms);
    if (!rec.readyFired && rms > 0) {
        rec.readyFired = true;
        log().info("FIRST non-silent buffer at %.3fms — recording ready", millisecondsSinceStart());
        const std::uint64_t id = rec.id;
        main_.post(lifetime_.guard([this, id] {
            if (mainRecordingId_ == id && onRecordingReady) onRecordingReady();
        }));
    }
}

Result<void, Error> AudioRecorder::appendSampleBufferToFile(Recording& rec, BufferView& view,
                                                            double heardUntil, bool timed) {
    if (rec.fileWriteError) return fail(*rec.fileWriteError);
    if (rec.url.empty())
        return fail(AudioRecorderError::failedToBeginFileRecording("Missing temporary output URL."));
    if (!view.buffer.format)
        return fail(
            AudioRecorderError::invalidInputFormat("Could not determine audio format from sample buffer."));
    const AudioStreamFormat& source = *view.buffer.format;
    if (auto problem = formatProblem(source, "capture sample buffer"))
        return fail(AudioRecorderError::invalidInputFormat(*problem));
    if (view.buffer.frameCount == 0) return {};
    if (!holdsAllSamples(view.buffer, source))
        return fail(AudioRecorderError::failedToBeginFileRecording(copyFailedMessage()));

    const AudioStreamFormat& target = recordingTargetFormat();
    const bool converting = !(source == target);
    if (!rec.loggedCaptureFormat) {
        rec.loggedCaptureFormat = true;
        log().info("capture audio format source=%s %.0fHz %u ch interleaved=%s target=%s %.0fHz %u ch "
                   "interleaved=%s conversion=%s",
                   sampleTypeName(source).c_str(), source.sampleRate, source.channelCount,
                   boolText(source.interleaved), sampleTypeName(target).c_str(), target.sampleRate,
                   target.channelCount, boolText(target.interleaved), boolText(converting));
    }
    if (!rec.writer) {
        if (beforeRecordingFileCreated_) beforeRecordingFileCreated_(rec.folder->path());
        auto writer = WavFileWriter::createIn(rec.folder->descriptor(), rec.url,
                                              static_cast<std::uint32_t>(target.sampleRate),
                                              static_cast<std::uint16_t>(target.channelCount), maxFileDataBytes_);
        if (!writer) return fail(writer.error());
        rec.writer = std::move(writer.value());
        log().info("audio file writer created at %s", rec.url.c_str());
    }

    if (!converting) {
        rec.pcm.resize(view.buffer.frameCount);
        std::memcpy(rec.pcm.data(), view.buffer.data.data(), rec.pcm.size() * 2);
    } else {
        if (!rec.fileConverter || rec.fileConverterFormat != source) {
            rec.fileConverter = makeResampler(source.sampleRate, target.sampleRate);
            rec.fileConverterFormat = source;
            if (!rec.fileConverter) {
                rec.fileConverterFormat.reset();
                return fail(
                    AudioRecorderError::failedToBeginFileRecording("Could not create recording converter."));
            }
        }
        rec.resampled.clear();
        rec.fileConverter->process(std::span<const float>(view.monoSamples(source)), rec.resampled);
        // A resampler may hold a very short buffer's samples back until the next one: nothing to write yet.
        floatsToInt16(rec.resampled, rec.pcm);
    }
    if (rec.pcm.empty()) return {};
    if (keepsClock_) {
        // The buffer ends where it was heard until; a file that has fallen further behind than jitter
        // misses audio the device never captured (a late start too), which is silence at its place.
        const double rate = target.sampleRate;
        const auto bufferStart =
            std::llround((heardUntil - rec.clockOrigin) * rate) - static_cast<std::int64_t>(rec.pcm.size());
        const auto behind = bufferStart - static_cast<std::int64_t>(rec.recordedFrameCount);
        if (behind > std::llround((timed ? kTimedClockSlackSeconds : kClockSlackSeconds) * rate)) {
            log().info("no audio for %.2fs at %.2fs; filled with silence", static_cast<double>(behind) / rate,
                       static_cast<double>(rec.recordedFrameCount) / rate);
            if (auto filled = fillWithSilenceUntil(rec, bufferStart); !filled) return filled;
        }
    }
    if (auto written = rec.writer->write(rec.pcm); !written) return fail(written.error());
    rec.recordedFrameCount += rec.pcm.size();
    return {};
}

Result<void, Error> AudioRecorder::fillWithSilenceUntil(Recording& rec, std::int64_t frame) {
    if (!rec.writer) return {};
    static const std::vector<std::int16_t> kSilence(16000, 0);
    while (static_cast<std::int64_t>(rec.recordedFrameCount) < frame) {
        const auto count = std::min<std::int64_t>(frame - static_cast<std::int64_t>(rec.recordedFrameCount),
                                                  static_cast<std::int64_t>(kSilence.size()));
        if (auto written = rec.writer->write(std::span(kSilence.data(), static_cast<std::size_t>(count)));
            !written)
            return fail(written.error());
        rec.recordedFrameCount += static_cast<std::uint64_t>(count);
    }
    return {};
}

void AudioRecorder::emitPCM16IfNeeded(Recording& rec, BufferView& view) {
    std::shared_ptr<const PCM16Handler> handler;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(pcm16Mutex_);
        handler = onPCM16Samples_;
        generation = pcm16HandlerGeneration_;
    }
    if (!handler) return;
    // The file path has already refused buffers without a usable format.
    if (!view.buffer.format || formatProblem(*view.buffer.format, "realtime transcription sample buffer"))
        return;
    const AudioStreamFormat& source = *view.buffer.format;
    if (view.buffer.frameCount == 0) return;

    auto dropped = [&](const std::string& why) {
        ++rec.droppedChunks;
        if (!rec.loggedChunkDrop) {
            rec.loggedChunkDrop = true;
            log().error("live audio chunk dropped: %s", why.c_str());
        }
    };
    if (!holdsAllSamples(view.buffer, source)) return dropped(copyFailedMessage());
    // A new listener gets a fresh converter, so it never hears the end of an earlier listener's stream.
    if (!rec.chunkConverter || rec.chunkConverterFormat != source ||
        rec.chunkHandlerGeneration != generation) {
        rec.chunkConverter = makeResampler(source.sampleRate, pcm16TargetFormat().sampleRate);
        rec.chunkConverterFormat = source;
        rec.chunkHandlerGeneration = generation;
        if (!rec.chunkConverter) {
            rec.chunkConverterFormat.reset();
            return dropped("no converter from " + decimal(source.sampleRate) + " Hz");
        }
    }
    rec.resampled.clear();
    rec.chunkConverter->process(std::span<const float>(view.monoSamples(source)), rec.resampled);
    if (rec.resampled.empty()) return; // held back for the next buffer; nothing lost
    floatsToInt16(rec.resampled, rec.pcm);
    // Host byte order is little-endian on every machine this runs on.
    static_assert(std::endian::native == std::endian::little);
    (*handler)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(rec.pcm.data()),
                                             rec.pcm.size() * 2));
}

float AudioRecorder::updateAudioLevel(const std::shared_ptr<Recording>& recording, BufferView& view) {
    if (!view.buffer.format || formatProblem(*view.buffer.format, "audio level sample buffer")) return 0;
    if (view.buffer.frameCount == 0 || !holdsAllSamples(view.buffer, *view.buffer.format)) return 0;
    const float rms = rmsLevel(view.buffer, *view.buffer.format);
    const float level = recording->normalizer.normalizedLevel(rms);
    const std::uint64_t id = recording->id;
    main_.post(lifetime_.guard([this, id, level] {
        if (mainRecordingId_ == id) audioLevel.set(level);
    }));
    return rms;
}

} // namespace talvora
