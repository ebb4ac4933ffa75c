#pragma once

#include "Murmant/Core/Audio/AudioPCMBuffer.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvora::murmant {

using AudioDeviceID = std::uint32_t;

// An input device that the engine can capture from.
struct AudioDevice {
    AudioDeviceID id = 0;
    std::string name;
    bool operator==(const AudioDevice&) const = default;
};

// One live capture engine, the stand-in for the platform's audio engine with its input node: a tap on
// the input delivers buffers on the engine's own thread while it runs.
class AudioInputEngine {
public:
    using TapBlock = std::function<void(const AudioPCMBuffer&)>;

    virtual ~AudioInputEngine() = default;
    // Points the input at a device (before the engine starts).
    virtual Result<void, Error> setInputDevice(AudioDeviceID device) = 0;
    // The input's hardware format.
    virtual AudioFormat inputFormat() const = 0;
    // Buffers of about `bufferSize` frames in `format` go to `block` while the engine runs.
    virtual void installTap(std::uint32_t bufferSize, const AudioFormat& format, TapBlock block) = 0;
    virtual void removeTap() = 0;
    virtual Result<void, Error> start() = 0;
    virtual void pause() = 0;
    // Stops and resets the engine; no buffer is delivered after it returns.
    virtual void stop() = 0;
};

// Where the Whisper engine's live capture comes from: the application hands in one built on its own
// audio layer (the engine has no audio device access of its own).
class AudioInputBackend {
public:
    virtual ~AudioInputBackend() = default;
    // Devices with input channels.
    virtual std::vector<AudioDevice> inputDevices() = 0;
    virtual std::unique_ptr<AudioInputEngine> makeEngine() = 0;
    // Whether the microphone may be used.
    virtual bool requestRecordPermission() = 0;
};

} // namespace talvora::murmant
