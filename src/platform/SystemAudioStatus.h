#pragma once

#include <optional>

namespace talvora {

// The mute switch of the default output device, which a dictation may turn on while it records, and
// its volume, which the sound settings check before a preview.
class SystemAudioStatus {
public:
    virtual ~SystemAudioStatus() = default;
    // False when the state cannot be read.
    virtual bool isDefaultOutputMuted() = 0;
    // True when the device took the new state.
    virtual bool setDefaultOutputMuted(bool muted) = 0;
    // The device's volume as its slider shows it, 1 for the nominal full volume (above 1 when
    // amplified), the loudest channel counting; nothing when it cannot be read.
    virtual std::optional<float> defaultOutputVolume() = 0;
};

} // namespace talvora
