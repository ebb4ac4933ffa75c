#include "platform/linux/PulseAudioCapture.h"

#include "foundation/Log.h"
#include "platform/linux/QtScheduler.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/sample.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace talvora {

namespace {

constexpr double kStartTimeout = 5.0;
constexpr double kCaptureAnswerTimeout = 3.0;

const Logger& captureLog() {
    static const Logger logger("Recording");
    return logger;
}

pa_sample_spec sampleSpecFor(const AudioStreamFormat& format) {
    pa_sample_spec sampleSpec{};
    switch (format.sampleType) {
    case AudioSampleType::Float32:
    case AudioSampleType::Float64: sampleSpec.format = PA_SAMPLE_FLOAT32LE; break;
    case AudioSampleType::Int32: sampleSpec.format = PA_SAMPLE_S32LE; break;
    default: sampleSpec.format = PA_SAMPLE_S16LE; break;
    }
    sampleSpec.rate =
        format.sampleRate >= 1 ? static_cast<std::uint32_t>(std::lround(format.sampleRate)) : 48000;
    sampleSpec.channels = static_cast<std::uint8_t>(
        format.channelCount >= 1 && format.channelCount <= PA_CHANNELS_MAX ? format.channelCount : 1);
    return sampleSpec;
}

AudioStreamFormat formatOf(const pa_sample_spec& sampleSpec) {
    AudioStreamFormat format;
    switch (sampleSpec.format) {
    case PA_SAMPLE_S16LE: format.sampleType = AudioSampleType::Int16; break;
    case PA_SAMPLE_FLOAT32LE: format.sampleType = AudioSampleType::Float32; break;
    case PA_SAMPLE_S32LE: format.sampleType = AudioSampleType::Int32; break;
    default:
        format.sampleType = AudioSampleType::Other;
        if (const char* name = pa_sample_format_to_string(sampleSpec.format)) format.encodingName = name;
        break;
    }
    format.sampleRate = sampleSpec.rate;
    format.channelCount = sampleSpec.channels;
    format.interleaved = true;
    return format;
}

// One record stream on one source.
class PulseAudioCaptureSession : public AudioCaptureSession {
public:
    explicit PulseAudioCaptureSession(std::shared_ptr<PulseAudioConnection> connection)
        : connection_(std::move(connection)) {}
    ~PulseAudioCaptureSession() override { stopRunning(); }

    Result<void, CaptureInputError> setInput(const CaptureDeviceInfo& device) override {
        if (auto connected = connection_->ensureConnected(); !connected)
            return fail(CaptureInputError{CaptureInputError::Kind::Unavailable, connected.error()});
        PulseAudioConnection::Lock lock(*connection_);
        struct Answer {
            bool found = false;
        } answer;
        auto found = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
            if (eol == 0 && info) static_cast<Answer*>(userdata)->found = true;
        };
        // The query itself fails for a name the server does not know; only a missing answer is a time-out.
        pa_operation* op =
            pa_context_get_source_info_by_name(connection_->context(), device.uid.c_str(), found, &answer);
        const bool answered = op != nullptr;
        connection_->waitFor(op, kCaptureAnswerTimeout);
        if (!answer.found) {
            std::string why = answered ? "The audio device \"" + device.name + "\" is not connected."
                                       : "The sound server did not answer: " + connection_->lastError() + ".";
            return fail(CaptureInputError{CaptureInputError::Kind::Unavailable, why});
        }
        sourceName_ = device.uid;
        return {};
    }

    bool setOutput(const AudioStreamFormat& preferred, SampleBufferHandler handler,
                   SerialQueue& queue) override {
        PulseAudioConnection::Lock lock(*connection_);
        preferred_ = preferred;
        handler_ = std::make_shared<SampleBufferHandler>(std::move(handler));
        queue_ = &queue;
        return true;
    }

    void detachOutput() override {
        // Buffers are queued on the event thread with the lock held: once we hold it, none is in flight.
        PulseAudioConnection::Lock lock(*connection_);
        handler_.reset();
        queue_ = nullptr;
    }

    void setEventHandler(EventHandler handler) override {
        PulseAudioConnection::Lock lock(*connection_);
        events_ = std::move(handler);
    }

    void startRunning() override {
        if (sourceName_.empty()) return;
        if (auto connected = connection_->ensureConnected(); !connected) {
            captureLog().error("capture stream not started: %s", connected.error().c_str());
            return;
        }
        PulseAudioConnection::Lock lock(*connection_);
        if (stream_) return;
        const pa_sample_spec sampleSpec = sampleSpecFor(preferred_);
        pa_channel_map map;
        pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);
        stream_ = pa_stream_new(connection_->context(), "Microphone", &sampleSpec, &map);
        if (!stream_) {
            captureLog().error("capture stream not created: %s", connection_->lastError().c_str());
            return;
        }
        pa_stream_set_state_callback(stream_, &PulseAudioCaptureSession::stateChanged, this);
        pa_stream_set_read_callback(stream_, &PulseAudioCaptureSession::readable, this);
        pa_stream_set_suspended_callback(stream_, &PulseAudioCaptureSession::suspendedChanged, this);

        pa_buffer_attr attributes;
        std::memset(&attributes, 0xFF, sizeof attributes); // server defaults, except:
        attributes.fragsize = static_cast<std::uint32_t>(
            pa_usec_to_bytes(static_cast<pa_usec_t>(PulseAudioCapture::kFragmentSeconds * 1e6), &sampleSpec));
        // Without moving: when the device goes away the stream fails and the recording hears of it, rather
        // than going on silently with another microphone.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        stopping_ = false;
        framesRead_ = 0;
        clockStart_.reset();
        if (pa_stream_connect_record(stream_, sourceName_.c_str(), &attributes, flags) < 0) {
            captureLog().error("capture stream not connected: %s", connection_->lastError().c_str());
            releaseStreamLocked();
            return;
        }
        connection_->waitFor(
            [this] {
                auto state = pa_stream_get_state(stream_);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            },
            kStartTimeout);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            captureLog().error("capture stream did not start: %s", connection_->lastError().c_str());
            releaseStreamLocked();
            return;
        }
        running_ = true;
    }

    void stopRunning() override {
        PulseAudioConnection::Lock lock(*connection_);
        releaseStreamLocked();
    }

    bool isRunning() const override {
        PulseAudioConnection::Lock lock(*connection_);
        return running_ && stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
    }

private:
    void releaseStreamLocked() {
        stopping_ = true;
        running_ = false;
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    void raise(const CaptureSessionEvent& event) {
        if (events_) events_(event);
    }

    static void stateChanged(pa_stream* stream, void* self) {
        auto* session = static_cast<PulseAudioCaptureSession*>(self);
        const auto state = pa_stream_get_state(stream);
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && session->running_ &&
            !session->stopping_) {
            session->running_ = false;
            const int code = pa_context_errno(pa_stream_get_context(stream));
            std::string description =
                code == PA_ERR_KILLED
                    ? std::string("The audio device was disconnected.")
                    : std::string("The sound server stopped the recording: ") + pa_strerror(code) + ".";
            session->raise(CaptureSessionEvent{CaptureSessionEvent::Kind::RuntimeError, description});
        }
        session->connection_->signal();
    }

    static void suspendedChanged(pa_stream* stream, void* self) {
        auto* session = static_cast<PulseAudioCaptureSession*>(self);
        const bool suspended = pa_stream_is_suspended(stream) == 1;
        if (suspended == session->suspended_) return;
        session->suspended_ = suspended;
        // The device heard nothing while suspended: the frames after it are timed afresh.
        if (!suspended) session->clockStart_.reset();
        session->raise(CaptureSessionEvent{suspended ? CaptureSessionEvent::Kind::Interrupted
                                                     : CaptureSessionEvent::Kind::InterruptionEnded,
                                           std::nullopt});
    }

    static void readable(pa_stream* stream, size_t, void* self) {
        auto* session = static_cast<PulseAudioCaptureSession*>(self);
        const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(stream);
        const size_t frameSize = sampleSpec ? pa_frame_size(sampleSpec) : 0;
        if (frameSize > 0 && !session->clockStart_) {
            // The stream's frames are timed by their count from here: what waits to be read now was
            // heard just before now, and every later frame one frame's length after the one before, so
            // audio held up on its way (our process stalled) keeps the time it was heard at.
            const double waiting = static_cast<double>(pa_stream_readable_size(stream) / frameSize);
            session->clockStart_ = QtScheduler::steadyNow() -
                                   (static_cast<double>(session->framesRead_) + waiting) / sampleSpec->rate;
        }
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
            if (session->handler_ && session->queue_ && frameSize > 0) {
                auto buffer = std::make_shared<AudioSampleBuffer>();
                buffer->format = formatOf(*sampleSpec);
                buffer->frameCount = static_cast<std::uint32_t>(bytes / frameSize);
                const size_t used = buffer->frameCount * frameSize;
                // A hole (no data for a stretch) is delivered as silence, so the timeline stays right.
                if (data)
                    buffer->data.assign(static_cast<const std::uint8_t*>(data),
                                        static_cast<const std::uint8_t*>(data) + used);
                else
                    buffer->data.assign(used, 0);
                buffer->captureTime =
                    *session->clockStart_ + static_cast<double>(session->framesRead_) / sampleSpec->rate;
                auto handler = session->handler_;
                session->queue_->async([handler, buffer] { (*handler)(*buffer); });
            }
            if (frameSize > 0) session->framesRead_ += bytes / frameSize;
            pa_stream_drop(stream);
        }
    }

    std::shared_ptr<PulseAudioConnection> connection_;
    std::string sourceName_;
    AudioStreamFormat preferred_{AudioSampleType::Int16, 16000, 1, true, {}};
    // Under the loop lock.
    std::shared_ptr<SampleBufferHandler> handler_;
    SerialQueue* queue_ = nullptr;
    EventHandler events_;
    pa_stream* stream_ = nullptr;
    bool running_ = false;
    bool stopping_ = false;
    bool suspended_ = false;
    // The stream's clock: frames read since it started, and the steady-clock time of its frame 0 (set at
    // the first read, and again after a suspension).
    std::uint64_t framesRead_ = 0;
    std::optional<double> clockStart_;
};

} // namespace

PulseAudioCapture::PulseAudioCapture(std::string clientName)
    : connection_(std::make_shared<PulseAudioConnection>(std::move(clientName))) {}

PulseAudioCapture::~PulseAudioCapture() = default;

std::unique_ptr<AudioCaptureSession> PulseAudioCapture::makeSession() {
    return std::make_unique<PulseAudioCaptureSession>(connection_);
}

} // namespace talvora
