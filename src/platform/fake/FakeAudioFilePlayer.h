#pragma once

#include "platform/AudioFilePlayer.h"

#include <map>
#include <memory>
#include <vector>

namespace talvora {

// Plays nothing: files are "readable" when given a duration in `durations`; each playback is recorded
// and the test moves its position and ends it.
class FakeAudioFilePlayer : public AudioFilePlayer {
public:
    struct State {
        std::filesystem::path file;
        double from = 0; // where in the recording playback started
        double currentTime = 0;
        bool playing = true;
        std::function<void()> onFinish;
    };

    std::map<std::filesystem::path, double> durations;
    std::vector<std::shared_ptr<State>> playbacks;

    std::optional<double> duration(const std::filesystem::path& file) override {
        auto it = durations.find(file);
        if (it == durations.end()) return std::nullopt;
        return it->second;
    }

    using AudioFilePlayer::play;
    std::unique_ptr<AudioPlayback> play(const std::filesystem::path& file, double fromSeconds,
                                        std::function<void()> onFinish) override {
        if (!durations.contains(file)) return nullptr;
        auto state = std::make_shared<State>();
        state->file = file;
        state->from = fromSeconds;
        state->currentTime = fromSeconds;
        state->onFinish = std::move(onFinish);
        playbacks.push_back(state);
        return std::make_unique<Playback>(state);
    }

    std::shared_ptr<State> last() const { return playbacks.empty() ? nullptr : playbacks.back(); }
    int playingCount() const {
        int count = 0;
        for (const auto& p : playbacks) count += p->playing ? 1 : 0;
        return count;
    }
    // The end of the recording was reached: the player stops and calls back (as the real one does, from
    // its own thread).
    static void finish(const std::shared_ptr<State>& state) {
        if (!state->playing) return;
        state->playing = false;
        if (state->onFinish) state->onFinish();
    }

private:
    class Playback : public AudioPlayback {
    public:
        explicit Playback(std::shared_ptr<State> state) : state_(std::move(state)) {}
        ~Playback() override { stop(); }
        double currentTime() const override { return state_->currentTime; }
        bool isPlaying() const override { return state_->playing; }
        void stop() override { state_->playing = false; }

    private:
        std::shared_ptr<State> state_;
    };
};

} // namespace talvora
