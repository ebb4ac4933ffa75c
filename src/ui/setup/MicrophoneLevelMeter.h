#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"
#include "platform/AudioCapture.h"

#include <memory>
#include <optional>
#include <string>

namespace talvora {

class SerialQueue;

// The live input level of one microphone, for a meter on screen: a capture session of its own reads the
// device on a worker thread, each buffer's RMS goes through the live level normaliser there, and the
// level is published on the main thread. Nothing is recorded or kept.
class MicrophoneLevelMeter {
public:
    MicrophoneLevelMeter(AudioCaptureService& capture, Scheduler& main);
    ~MicrophoneLevelMeter();
    MicrophoneLevelMeter(const MicrophoneLevelMeter&) = delete;
    MicrophoneLevelMeter& operator=(const MicrophoneLevelMeter&) = delete;

    // Starts metering `device`, ending any earlier session first.
    void start(const CaptureDeviceInfo& device);
    void stop();
    bool isActive() const { return active_; }

    // 0...1, 0 when stopped.
    float level() const { return level_; }
    // Why the device could not be metered (empty while it works).
    const std::string& errorMessage() const { return errorMessage_; }
    // The level or the error changed (main thread).
    Signal<> changed;

    // The RMS of a buffer over every sample of every channel (full scale 1.0); nothing for formats the
    // meter does not read or buffers shorter than they claim.
    static std::optional<float> rms(const AudioSampleBuffer& buffer);

private:
    struct Session;
    void publish(std::uint64_t generation, float level, std::string error);

    AudioCaptureService& capture_;
    Scheduler& main_;
    std::unique_ptr<SerialQueue> queue_;
    std::shared_ptr<Session> session_;
    std::uint64_t generation_ = 0;
    bool active_ = false;
    float level_ = 0;
    std::string errorMessage_;
    Lifetime lifetime_;
};

} // namespace talvora
