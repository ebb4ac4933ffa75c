#pragma once

#include "Transcription/WavFileReader.h"
#include "foundation/Scheduler.h"
#include "platform/AudioCapture.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

namespace talvora {

// ---- Buffers as a device delivers them ----

inline AudioSampleBuffer makeInt16Buffer(const std::vector<std::int16_t>& samples, double rate = 16000,
                                         std::uint32_t channels = 1) {
    AudioSampleBuffer b;
    b.format = AudioStreamFormat{AudioSampleType::Int16, rate, channels, true, {}};
    b.frameCount = channels ? static_cast<std::uint32_t>(samples.size() / channels) : 0;
    b.data.resize(samples.size() * 2);
    // An empty vector may hold no storage at all; memcpy must not see its null pointer.
    if (!samples.empty()) std::memcpy(b.data.data(), samples.data(), b.data.size());
    return b;
}

inline AudioSampleBuffer makeFloatBuffer(const std::vector<float>& samples, double rate = 48000,
                                         std::uint32_t channels = 1) {
    AudioSampleBuffer b;
    b.format = AudioStreamFormat{AudioSampleType::Float32, rate, channels, true, {}};
    b.frameCount = channels ? static_cast<std::uint32_t>(samples.size() / channels) : 0;
    b.data.resize(samples.size() * 4);
    // An empty vector may hold no storage at all; memcpy must not see its null pointer.
    if (!samples.empty()) std::memcpy(b.data.data(), samples.data(), b.data.size());
    return b;
}

// `frames` frames of a sine tone (mono, float), continuing from `phase` (advanced).
inline AudioSampleBuffer makeSineBuffer(std::uint32_t frames, double rate, double frequency, float amplitude,
                                        double& phase) {
    std::vector<float> samples(frames);
    const double step = 2.0 * M_PI * frequency / rate;
    for (auto& s : samples) {
        s = amplitude * static_cast<float>(std::sin(phase));
        phase += step;
    }
    phase = std::fmod(phase, 2.0 * M_PI);
    return makeFloatBuffer(samples, rate, 1);
}

// The buffer as a stream that times its frames hands it over: its first frame was captured at `time`
// (on the scheduler's clock), whenever it is delivered.
inline AudioSampleBuffer capturedAt(AudioSampleBuffer buffer, double time) {
    buffer.captureTime = time;
    return buffer;
}

// `frames` frames of silence in any format (the bytes are zero), for format-checking tests.
inline AudioSampleBuffer makeBufferWithFormat(std::optional<AudioStreamFormat> format, std::uint32_t frames,
                                              size_t byteCount) {
    AudioSampleBuffer b;
    b.format = std::move(format);
    b.frameCount = frames;
    b.data.assign(byteCount, 0);
    return b;
}

// A WAV file cut into buffers of `framesPerBuffer` frames (the last one may be shorter).
inline Result<std::vector<AudioSampleBuffer>, Error> wavFileBuffers(const std::filesystem::path& file,
                                                                    std::uint32_t framesPerBuffer) {
    auto audio = WavFileReader::read(file);
    if (!audio) return fail(audio.error());
    const size_t frameBytes = audio->format.channelCount * bytesPerSample(audio->format.sampleType);
    std::vector<AudioSampleBuffer> buffers;
    for (std::uint64_t start = 0; start < audio->frameCount; start += framesPerBuffer) {
        AudioSampleBuffer b;
        b.format = audio->format;
        b.frameCount =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(framesPerBuffer, audio->frameCount - start));
        const auto* begin = audio->data.data() + start * frameBytes;
        b.data.assign(begin, begin + b.frameCount * frameBytes);
        buffers.push_back(std::move(b));
    }
    return buffers;
}

// ---- The capture service ----

// Capture sessions driven by the test: choose how the next session fails to build or start, then hand
// the running session buffers (one by one, or paced on a scheduler) and events: a run-time error, an
// interruption and its end, the device going away. Delivery goes through the session's delivery queue,
// like a real device's, and deliver() waits until the buffer has been handled, so tests stay
// deterministic.
class FakeAudioCapture : public AudioCaptureService {
public:
    // How the next sessions behave (read when they are built and started).
    std::optional<std::string> inputUnavailable; // setInput fails with this description
    bool rejectInput = false;
    bool rejectOutput = false;
    bool failToRun = false;

    class Session : public AudioCaptureSession {
    public:
        explicit Session(FakeAudioCapture& owner) : owner_(owner) {}
        ~Session() override { owner_.forget(this); }

        Result<void, CaptureInputError> setInput(const CaptureDeviceInfo& device) override {
            std::lock_guard lock(owner_.mutex_);
            if (owner_.inputUnavailable)
                return fail(
                    CaptureInputError{CaptureInputError::Kind::Unavailable, *owner_.inputUnavailable});
            if (owner_.rejectInput) return fail(CaptureInputError{CaptureInputError::Kind::Rejected, {}});
            device_ = device;
            return {};
        }
        bool setOutput(const AudioStreamFormat& preferred, SampleBufferHandler handler,
                       SerialQueue& queue) override {
            std::lock_guard lock(owner_.mutex_);
            if (owner_.rejectOutput) return false;
            preferred_ = preferred;
            handler_ = std::make_shared<SampleBufferHandler>(std::move(handler));
            queue_ = &queue;
            return true;
        }
        void detachOutput() override {
            std::lock_guard lock(owner_.mutex_);
            handler_.reset();
            queue_ = nullptr;
        }
        void setEventHandler(EventHandler handler) override {
            std::lock_guard lock(owner_.mutex_);
            events_ = std::move(handler);
        }
        void startRunning() override {
            std::unique_lock lock(owner_.mutex_);
            ++owner_.starts_;
            if (owner_.holdStarts_) {
                // A device that takes its time to open: the starting thread waits for releaseStarts().
                ++owner_.heldStarts_;
                owner_.startsChanged_.notify_all();
                owner_.startsChanged_.wait(lock, [&] { return !owner_.holdStarts_; });
                --owner_.heldStarts_;
            }
            running_ = !owner_.failToRun;
            owner_.startsChanged_.notify_all();
        }
        void stopRunning() override {
            std::lock_guard lock(owner_.mutex_);
            running_ = false;
        }
        bool isRunning() const override {
            std::lock_guard lock(owner_.mutex_);
            return running_;
        }

    private:
        friend class FakeAudioCapture;
        FakeAudioCapture& owner_;
        std::optional<CaptureDeviceInfo> device_;
        std::optional<AudioStreamFormat> preferred_;
        std::shared_ptr<SampleBufferHandler> handler_;
        SerialQueue* queue_ = nullptr;
        EventHandler events_;
        bool running_ = false;
    };

    std::unique_ptr<AudioCaptureSession> makeSession() override {
        auto session = std::make_unique<Session>(*this);
        std::lock_guard lock(mutex_);
        sessions_.push_back(session.get());
        ++made_;
        return session;
    }

    // Hands one buffer to the running session's output and waits until it was handled. False when no
    // running session has an output.
    bool deliver(AudioSampleBuffer buffer) {
        SerialQueue* queue = nullptr;
        {
            std::lock_guard lock(mutex_);
            Session* s = running();
            if (!s || !s->handler_ || !s->queue_) return false;
            queue = s->queue_;
            auto handler = s->handler_;
            auto shared = std::make_shared<AudioSampleBuffer>(std::move(buffer));
            queue->async([handler, shared] { (*handler)(*shared); });
            ++delivered_;
        }
        queue->drain();
        return true;
    }

    // Delivers the buffers one per `interval` seconds of the scheduler's time, the first after one
    // interval; `onFinished` runs after the last one. Cancel the handle to stop early.
    Cancellable play(Scheduler& scheduler, std::vector<AudioSampleBuffer> buffers, double interval,
                     std::function<void()> onFinished = nullptr) {
        auto queue = std::make_shared<std::vector<AudioSampleBuffer>>(std::move(buffers));
        auto next = std::make_shared<size_t>(0);
        auto handle = std::make_shared<Cancellable>();
        *handle = scheduler.every(interval, [this, queue, next, handle, onFinished] {
            if (*next >= queue->size()) return;
            deliver(std::move((*queue)[(*next)++]));
            if (*next >= queue->size()) {
                handle->cancel();
                if (onFinished) onFinished();
            }
        });
        return *handle;
    }

    // While held, every session's startRunning() waits (on the thread that starts it) until
    // releaseStarts(), so a test can act while the device is still opening. Release before the recorder
    // that started the session is destroyed.
    void holdStarts() {
        std::lock_guard lock(mutex_);
        holdStarts_ = true;
    }
    void releaseStarts() {
        {
            std::lock_guard lock(mutex_);
            holdStarts_ = false;
        }
        startsChanged_.notify_all();
    }
    // Waits (really) until a start is held; false after `seconds`.
    bool waitForHeldStart(double seconds = 5.0) {
        std::unique_lock lock(mutex_);
        return startsChanged_.wait_for(lock, std::chrono::duration<double>(seconds),
                                       [&] { return heldStarts_ > 0; });
    }

    // Waits (really) until a session runs, for starts made off the test's thread; false after `seconds`.
    bool waitForRunningSession(double seconds = 5.0) {
        std::unique_lock lock(mutex_);
        return startsChanged_.wait_for(lock, std::chrono::duration<double>(seconds),
                                       [&] { return running() != nullptr; });
    }

    // Session events, as the platform would post them (on the calling thread).
    bool emitRuntimeError(std::optional<std::string> description) {
        return emit(CaptureSessionEvent{CaptureSessionEvent::Kind::RuntimeError, std::move(description)});
    }
    bool interrupt() {
        return emit(CaptureSessionEvent{CaptureSessionEvent::Kind::Interrupted, std::nullopt});
    }
    bool endInterruption() {
        return emit(CaptureSessionEvent{CaptureSessionEvent::Kind::InterruptionEnded, std::nullopt});
    }

    // The running session's device went away: the session fails as a real one does.
    bool deviceRemoved(const std::string& uid) {
        auto device = runningDevice();
        if (!device || device->uid != uid) return false;
        return emit(CaptureSessionEvent{CaptureSessionEvent::Kind::RuntimeError,
                                        "The audio device was disconnected.", true});
    }

    // The device of the running session, if any.
    std::optional<CaptureDeviceInfo> runningDevice() const {
        std::lock_guard lock(mutex_);
        auto* s = const_cast<FakeAudioCapture*>(this)->running();
        return s ? s->device_ : std::nullopt;
    }
    std::optional<AudioStreamFormat> requestedFormat() const {
        std::lock_guard lock(mutex_);
        auto* s = const_cast<FakeAudioCapture*>(this)->running();
        return s ? s->preferred_ : std::nullopt;
    }
    int sessionsMade() const {
        std::lock_guard lock(mutex_);
        return made_;
    }
    int sessionsAlive() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(sessions_.size());
    }
    int starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    bool hasRunningSession() const {
        std::lock_guard lock(mutex_);
        return const_cast<FakeAudioCapture*>(this)->running() != nullptr;
    }

private:
    Session* running() {
        for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it)
            if ((*it)->running_) return *it;
        return nullptr;
    }
    void forget(Session* s) {
        std::lock_guard lock(mutex_);
        std::erase(sessions_, s);
    }
    bool emit(const CaptureSessionEvent& event) {
        AudioCaptureSession::EventHandler handler;
        {
            std::lock_guard lock(mutex_);
            Session* s = running();
            if (!s || !s->events_) return false;
            handler = s->events_;
        }
        handler(event);
        return true;
    }

    mutable std::mutex mutex_;
    std::vector<Session*> sessions_;
    int made_ = 0;
    int starts_ = 0;
    int delivered_ = 0;
    bool holdStarts_ = false;
    int heldStarts_ = 0;
    std::condition_variable startsChanged_;
};

} // namespace talvora
