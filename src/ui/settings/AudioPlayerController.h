#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"
#include "platform/AudioFilePlayer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace talvora {

class AudioPlayerController;

// The one sound of a window's players: starting one player stops the one playing before.
struct AudioPlayerSlot {
    AudioPlayerController* playing = nullptr;
    // Stops whichever player is playing (the window's page goes away).
    void stopAll();
};

// "m:ss" of a whole number of seconds (truncated); minutes are not capped: 3600 s reads "60:00". A time
// that is not finite or below zero reads "0:00".
std::string formatDuration(double seconds);
// elapsed / duration, at most 1; 0 while the duration is unknown.
double playbackProgress(double elapsed, double duration);

// A compact player of one saved recording: play from the start or stop (there is no pause), the position
// followed every 50 ms while playing. Main thread only.
class AudioPlayerController {
public:
    static constexpr double kProgressInterval = 0.05;

    // `file`: nothing when the recording has no usable file name (the player then never plays).
    AudioPlayerController(AudioFilePlayer& player, Scheduler& main, AudioPlayerSlot& slot,
                          std::optional<std::filesystem::path> file);
    ~AudioPlayerController();
    AudioPlayerController(const AudioPlayerController&) = delete;
    AudioPlayerController& operator=(const AudioPlayerController&) = delete;

    // The player came on screen: reads the recording's length (stays 0 when it cannot be read).
    void loadDuration();
    // Plays from the beginning, or stops a playback that runs.
    void togglePlayback();
    // Stops and goes back to the start. Also when the player leaves the screen.
    void stopPlayback();

    bool isPlaying() const { return isPlaying_; }
    double duration() const { return duration_; }
    double elapsed() const { return elapsed_; }
    double progress() const { return playbackProgress(elapsed_, duration_); }
    // "0:07 / 1:15".
    std::string timeText() const;

    Signal<> changed;

private:
    void startProgressTimer();

    AudioFilePlayer& player_;
    Scheduler& main_;
    AudioPlayerSlot& slot_;
    std::optional<std::filesystem::path> file_;
    std::unique_ptr<AudioPlayback> playback_;
    // Tells the end of the current playback from that of an earlier one.
    std::uint64_t generation_ = 0;
    bool isPlaying_ = false;
    double duration_ = 0;
    double elapsed_ = 0;
    Cancellable progressTimer_;
    Lifetime lifetime_;
};

} // namespace talvora
