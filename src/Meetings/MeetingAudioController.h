#pragma once

#include "foundation/Scheduler.h"
#include "foundation/SerialQueue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

class AudioFilePlayer;
class AudioPlayback;

// Plays a stored meeting's two recordings (the microphone and the system audio) together as one, with
// the waveform of the longer one. Each track has its own player, so that both sound at once; both are
// started from the same place at the same moment, and every pause or seek puts both at the same place
// again, which keeps them in step. All calls on the main scheduler's thread.
class MeetingAudioController {
public:
    static constexpr const char* kFilesMissing = "Audio unavailable \u2014 the recording files aren't on this computer.";
    static constexpr const char* kUndecodable = "Audio could not be decoded.";
    // Playback starts this long after play or seek, every track at the same moment.
    static constexpr double kStartDelay = 0.05;
    static constexpr double kTickInterval = 0.03;
    // Within this of the end, play starts over and a stopped track counts as finished.
    static constexpr double kEndTolerance = 0.08;

    struct State {
        bool isLoading = true;
        bool hasAudio = false;
        bool isPlaying = false;
        double currentTime = 0;
        double duration = 0;
        std::vector<float> samples; // waveform bars, 0.06...1; empty when it could not be computed
        std::optional<std::string> unavailableReason;
    };

    // `background` reads the files for the waveform; it, `main` and the players must outlive the controller.
    MeetingAudioController(Scheduler& main, SerialQueue& background, AudioFilePlayer& micPlayer,
                           AudioFilePlayer& systemPlayer);
    ~MeetingAudioController();
    MeetingAudioController(const MeetingAudioController&) = delete;
    MeetingAudioController& operator=(const MeetingAudioController&) = delete;

    const State& state() const { return state_; }
    // Runs after every change of the state.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }
    // The playhead as a fraction of the length, 0...1.
    double progress() const;

    // Opens the tracks whose files exist (either may be absent); `fallbackDuration` is shown when none
    // can be played. A load still under way when another one starts, or teardown() runs, is dropped.
    void load(std::optional<std::filesystem::path> micFile, std::optional<std::filesystem::path> systemFile,
              double fallbackDuration);
    void play();
    void pause();
    void togglePlay();
    // Moves every track to `fraction` of the length; playing stays playing.
    void seek(double fraction);
    // Stops and releases everything; a load under way is dropped.
    void teardown();

private:
    struct Leg {
        std::filesystem::path file;
        AudioFilePlayer* player = nullptr;
        double duration = 0;
        double parked = 0; // position while not playing
        std::unique_ptr<AudioPlayback> playback;
        std::uint64_t generation = 0; // tells a finished playback from a replaced one
    };
    struct Loaded;

    void attach(std::vector<Leg> legs, std::vector<float> samples, double fallbackDuration);
    double legPosition(const Leg& leg) const;
    double primaryPosition() const;
    void parkAll(double seconds);
    void stopAll();
    void scheduleStart();
    void startAll();
    void startTimer();
    void stopTimer();
    void tick();
    void finish();
    void legFinished(size_t index, std::uint64_t generation);
    void changed();

    Scheduler& main_;
    SerialQueue& background_;
    AudioFilePlayer& micPlayer_;
    AudioFilePlayer& systemPlayer_;
    State state_;
    std::vector<Leg> legs_;
    std::optional<size_t> primary_;
    Cancellable timer_;
    Cancellable pendingStart_;
    std::uint64_t loadToken_ = 0;
    std::function<void()> onChange_;
    std::shared_ptr<MeetingAudioController*> self_;
};

} // namespace talvora
