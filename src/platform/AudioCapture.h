#pragma once

#include "foundation/Result.h"
#include "foundation/SerialQueue.h"
#include "platform/AudioInputDevices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// How the samples of a captured buffer are stored.
enum class AudioSampleType { Float32, Float64, Int16, Int32, Other };

// The layout of captured audio. Integer samples are signed and little-endian.
struct AudioStreamFormat {
    AudioSampleType sampleType = AudioSampleType::Int16;
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    // Interleaved: one block, frame after frame. Otherwise one block per channel, channel after channel.
    bool interleaved = true;
    // For AudioSampleType::Other: the device's own name of its encoding ("alaw", "s24le", ...).
    std::string encodingName;

    bool operator==(const AudioStreamFormat&) const = default;
};

// Bytes per sample of a linear PCM type (0 for Other).
inline std::uint32_t bytesPerSample(AudioSampleType type) {
    switch (type) {
    case AudioSampleType::Float32: return 4;
    case AudioSampleType::Float64: return 8;
    case AudioSampleType::Int16: return 2;
    case AudioSampleType::Int32: return 4;
    case AudioSampleType::Other: return 0;
    }
    return 0;
}

// One buffer as the capture device delivered it.
struct AudioSampleBuffer {
    // Absent when the device delivered data without a description of its format.
    std::optional<AudioStreamFormat> format;
    // Frames (samples per channel) in the buffer.
    std::uint32_t frameCount = 0;
    // frameCount × channels × bytes per sample, laid out as `format` says.
    std::vector<std::uint8_t> data;
    // When its first frame was captured, in seconds on the steady clock that the application's scheduler
    // reads (Scheduler::now()), as the stream counts its own frames: a buffer handed over late keeps its
    // time, and consecutive buffers lie exactly their length apart unless the device missed frames
    // between them. Absent when the device does not say.
    std::optional<double> captureTime;
};

// Why an input could not be added to a capture session.
struct CaptureInputError {
    enum class Kind {
        // The device could not be opened; `description` is the platform's sentence.
        Unavailable,
        // The device opened but the session cannot take it as its input.
        Rejected,
    };
    Kind kind = Kind::Unavailable;
    std::string description;
};

// What a running session reports besides its buffers.
struct CaptureSessionEvent {
    enum class Kind {
        // The session stopped delivering because of an error (stream failure, device gone).
        RuntimeError,
        // The device was taken away for now (suspended); buffers stop until the interruption ends.
        Interrupted,
        InterruptionEnded,
    };
    Kind kind = Kind::RuntimeError;
    // For RuntimeError: the platform's description of the error, when it gave one.
    std::optional<std::string> errorDescription;
    // For RuntimeError: the error is that the device went away (unplugged).
    bool deviceGone = false;
};

// One capture session: one input device, one buffer output. Build it (input, output, event handler),
// then start it; buffers go to the output's handler on the given serial queue, in capture order.
// Configuration calls come from one thread at a time (the recorder's session queue).
class AudioCaptureSession {
public:
    using SampleBufferHandler = std::function<void(const AudioSampleBuffer&)>;
    using EventHandler = std::function<void(const CaptureSessionEvent&)>;

    virtual ~AudioCaptureSession() = default;

    // Opens the device as the session's input.
    virtual Result<void, CaptureInputError> setInput(const CaptureDeviceInfo& device) = 0;
    // Adds the buffer output. `preferred` is the format the session is asked to deliver; the device may
    // deliver another one (each buffer names its own). False when the session cannot take the output.
    virtual bool setOutput(const AudioStreamFormat& preferred, SampleBufferHandler handler,
                           SerialQueue& deliveryQueue) = 0;
    // Detaches the output's handler: once this returns, no further buffer is queued for it (buffers
    // already queued still run).
    virtual void detachOutput() = 0;
    // Events run on the thread that noticed them (never the delivery queue's own work).
    virtual void setEventHandler(EventHandler handler) = 0;

    // Starts delivery; returns once the session runs or has given up (see isRunning).
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
    virtual bool isRunning() const = 0;
};

// Makes capture sessions.
class AudioCaptureService {
public:
    virtual ~AudioCaptureService() = default;
    virtual std::unique_ptr<AudioCaptureSession> makeSession() = 0;
};

} // namespace talvora
