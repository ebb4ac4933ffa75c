#pragma once

namespace talvora {

// The mute switch of the default output device, which a dictation may turn on while it records.
class SystemAudioStatus {
public:
    virtual ~SystemAudioStatus() = default;
    // False when the state cannot be read.
    virtual bool isDefaultOutputMuted() = 0;
    // True when the device took the new state.
    virtual bool setDefaultOutputMuted(bool muted) = 0;
};

} // namespace talvora
