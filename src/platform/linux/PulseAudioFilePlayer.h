#pragma once

#include "foundation/SerialQueue.h"
#include "platform/AudioFilePlayer.h"

#include <memory>
#include <string>

namespace talvora {

class PulseAudioConnection;

// Plays saved WAV recordings on the default output through the sound server. The samples are streamed
// from the player's own queue, so play() returns at once; the position is the server's playback clock.
// One sound at a time: a new play() waits on the queue until the previous playback has wound down (a
// stopped one does so within one 50 ms wait).
class PulseAudioFilePlayer final : public AudioFilePlayer {
public:
    explicit PulseAudioFilePlayer(std::string applicationIdentifier);
    ~PulseAudioFilePlayer() override;
    PulseAudioFilePlayer(const PulseAudioFilePlayer&) = delete;
    PulseAudioFilePlayer& operator=(const PulseAudioFilePlayer&) = delete;

    std::optional<double> duration(const std::filesystem::path& file) override;
    using AudioFilePlayer::play;
    std::unique_ptr<AudioPlayback> play(const std::filesystem::path& file, double fromSeconds,
                                        std::function<void()> onFinish) override;
    // Waits until the playbacks started so far have ended (tests).
    void waitUntilIdle();

private:
    struct Shared;
    class Playback;
    std::shared_ptr<PulseAudioConnection> connection_;
    SerialQueue queue_;
};

} // namespace talvora
