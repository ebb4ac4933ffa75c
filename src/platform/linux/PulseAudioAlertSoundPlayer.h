#pragma once

#include "foundation/SerialQueue.h"
#include "platform/AlertSounds.h"

#include <memory>

namespace talvora {

class PulseAudioConnection;

// Plays the synthesised alert sounds (AlertSoundSynthesizer) on the default output through the sound
// server. Each sound is played on the player's own queue, so play() returns at once; a sound that
// cannot be played (no server) is dropped with one log line.
class PulseAudioAlertSoundPlayer final : public AlertSoundPlayer {
public:
    explicit PulseAudioAlertSoundPlayer(std::string applicationIdentifier);
    ~PulseAudioAlertSoundPlayer() override;
    PulseAudioAlertSoundPlayer(const PulseAudioAlertSoundPlayer&) = delete;
    PulseAudioAlertSoundPlayer& operator=(const PulseAudioAlertSoundPlayer&) = delete;

    std::vector<std::string> soundNames() const override;
    bool play(const std::string& name, float volume) override;
    // Waits until the sounds started so far have been played (tests).
    void waitUntilPlayed();

private:
    std::unique_ptr<PulseAudioConnection> connection_;
    SerialQueue queue_;
};

} // namespace talvora
