#include "platform/linux/PulseAudioCapture.h"

#include "foundation/Log.h"
#include "platform/linux/PulseRecordReader.h"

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
        reader_.restart();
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
            session->raise(
                CaptureSessionEvent{CaptureSessionEvent::Kind::RuntimeError, description, code == PA_ERR_KILLED});
        }
        session->connection_->signal();
    }

    static void suspendedChanged(pa_stream* stream, void* self) {
        auto* session = static_cast<PulseAudioCaptureSession*>(self);
        const bool suspended = pa_stream_is_suspended(stream) == 1;
        if (suspended == session->suspended_) return;
        session->suspended_ = suspended;
        // The device heard nothing while suspended: the frames after it are timed afresh.
        if (!suspended) session->reader_.retime();
        session->raise(CaptureSessionEvent{suspended ? CaptureSessionEvent::Kind::Interrupted
                                                     : CaptureSessionEvent::Kind::InterruptionEnded,
                                           std::nullopt});
    }

    static void readable(pa_stream* stream, size_t, void* self) {
        auto* session = static_cast<PulseAudioCaptureSession*>(self);
        session->reader_.readAll(
            stream, session->handler_ && session->queue_, [session](AudioSampleBuffer read) {
                auto buffer = std::make_shared<AudioSampleBuffer>(std::move(read));
                session->queue_->async([handler = session->handler_, buffer] { (*handler)(*buffer); });
            });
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
    PulseRecordReader reader_{PulseRecordReader::Waiting::heardBefore};
};

} // namespace

PulseAudioCapture::PulseAudioCapture(std::string clientName)
    : connection_(std::make_shared<PulseAudioConnection>(std::move(clientName))) {}

PulseAudioCapture::~PulseAudioCapture() = default;

std::unique_ptr<AudioCaptureSession> PulseAudioCapture::makeSession() {
    return std::make_unique<PulseAudioCaptureSession>(connection_);
}

} // namespace talvora
