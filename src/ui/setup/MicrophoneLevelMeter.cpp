#include "ui/setup/MicrophoneLevelMeter.h"

#include "Transcription/LiveAudioLevelNormalizer.h"
#include "foundation/SerialQueue.h"

#include <cmath>
#include <cstring>

namespace talvora {

namespace {

template <class T> T load(const std::uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

// One capture session and its normaliser, used on the meter's queue only.
struct MicrophoneLevelMeter::Session {
    std::unique_ptr<AudioCaptureSession> capture;
    LiveAudioLevelNormalizer normalizer;
};

MicrophoneLevelMeter::MicrophoneLevelMeter(AudioCaptureService& capture, Scheduler& main)
    : capture_(capture), main_(main), queue_(std::make_unique<SerialQueue>("setup.microphone-level")) {}

MicrophoneLevelMeter::~MicrophoneLevelMeter() {
    stop();
    // The session's last stop runs before the queue goes.
    queue_->drain();
}

std::optional<float> MicrophoneLevelMeter::rms(const AudioSampleBuffer& buffer) {
    if (!buffer.format) return std::nullopt;
    const AudioStreamFormat& format = *buffer.format;
    const std::uint32_t width = bytesPerSample(format.sampleType);
    const size_t count = static_cast<size_t>(buffer.frameCount) * format.channelCount;
    if (width == 0 || count == 0 || buffer.data.size() < count * width) return std::nullopt;
    const std::uint8_t* base = buffer.data.data();
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::uint8_t* at = base + i * width;
        double v = 0;
        switch (format.sampleType) {
        case AudioSampleType::Int16: v = load<std::int16_t>(at) / 32768.0; break;
        case AudioSampleType::Int32: v = load<std::int32_t>(at) / 2147483648.0; break;
        case AudioSampleType::Float32: v = load<float>(at); break;
        case AudioSampleType::Float64: v = load<double>(at); break;
        case AudioSampleType::Other: return std::nullopt;
        }
        if (!std::isfinite(v)) return std::nullopt;
        sum += v * v;
    }
    return static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

void MicrophoneLevelMeter::start(const CaptureDeviceInfo& device) {
    stop();
    active_ = true;
    const std::uint64_t generation = ++generation_;
    auto session = std::make_shared<Session>();
    session_ = session;
    auto publish = [this, generation, token = lifetime_.token(), &main = main_](float level,
                                                                                std::string error) {
        main.post([this, generation, token, level, error = std::move(error)] {
            if (!token.expired()) this->publish(generation, level, error);
        });
    };
    // Opening a device can take a moment: never on the main thread.
    queue_->async([session, device, publish, &capture = capture_, &queue = *queue_] {
        session->capture = capture.makeSession();
        auto& s = *session->capture;
        if (auto input = s.setInput(device); !input) {
            publish(0, input.error().description.empty() ? "The microphone could not be opened."
                                                         : input.error().description);
            session->capture.reset();
            return;
        }
        const AudioStreamFormat preferred{AudioSampleType::Float32, 16000, 1, true, {}};
        const bool added = s.setOutput(
            preferred,
            [session, publish](const AudioSampleBuffer& buffer) {
                if (auto value = rms(buffer)) publish(session->normalizer.normalizedLevel(*value), {});
            },
            queue);
        if (!added) {
            publish(0, "The microphone could not be opened.");
            session->capture.reset();
            return;
        }
        s.setEventHandler([publish](const CaptureSessionEvent& event) {
            if (event.kind == CaptureSessionEvent::Kind::RuntimeError)
                publish(0, event.errorDescription.value_or("The microphone stopped delivering audio."));
        });
        s.startRunning();
        if (!s.isRunning()) publish(0, "The microphone could not be started.");
    });
}

void MicrophoneLevelMeter::stop() {
    if (auto session = std::exchange(session_, nullptr)) {
        queue_->async([session] {
            if (!session->capture) return;
            session->capture->detachOutput();
            session->capture->stopRunning();
            session->capture.reset();
        });
    }
    ++generation_;
    const bool changedNow = active_ || level_ != 0 || !errorMessage_.empty();
    active_ = false;
    level_ = 0;
    errorMessage_.clear();
    if (changedNow) changed.emit();
}

void MicrophoneLevelMeter::publish(std::uint64_t generation, float level, std::string error) {
    // Levels of a session that has been stopped since arrive late and are dropped.
    if (generation != generation_) return;
    if (level == level_ && error == errorMessage_) return;
    level_ = level;
    errorMessage_ = std::move(error);
    changed.emit();
}

} // namespace talvora
