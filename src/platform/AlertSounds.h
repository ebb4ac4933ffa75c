#pragma once

#include <string>
#include <vector>

namespace talvora {

// The named alert sounds the settings offer ("Pop", "Basso", "Blow", ...). Playback never blocks the
// caller and is not awaited.
class AlertSoundPlayer {
public:
    virtual ~AlertSoundPlayer() = default;
    // The names that play something, in the order the settings list them.
    virtual std::vector<std::string> soundNames() const = 0;
    // Starts the sound at `volume` (0 to 1). False, and nothing plays, for a name without a sound.
    virtual bool play(const std::string& name, float volume) = 0;
};

} // namespace talvora
