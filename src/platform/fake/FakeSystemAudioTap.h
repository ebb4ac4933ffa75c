#pragma once

#include "platform/SystemAudioTap.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace talvora {

// Playback streams in memory. The test lists what plays before the start, adds and removes streams
// while the tap runs and plays buffers on them; handlers run at once on the calling thread.
class FakeSystemAudioTap : public SystemAudioTap {
public:
    // Streams playing now.
    std::vector<PlaybackStreamInfo> streams;
    // Set: start() fails with it.
    std::optional<SystemAudioTapError> startError;
    int startCount = 0;
    int stopCount = 0;
    AudioStreamFormat lastPreferred;
    // Runs inside start(), before it answers (a test lets the clock run on: a sound server slow to start).
    std::function<void()> whileStarting;

    Result<void, SystemAudioTapError> start(Handlers handlers, const AudioStreamFormat& preferred) override {
        ++startCount;
        lastPreferred = preferred;
        if (whileStarting) whileStarting();
        if (startError) return fail(*startError);
        handlers_ = std::move(handlers);
        running_ = true;
        wanted_.clear();
        for (const auto& stream : streams) offer(stream);
        return {};
    }
    void stop() override {
        ++stopCount;
        running_ = false;
        handlers_ = {};
        wanted_.clear();
    }

    bool running() const { return running_; }
    // Whether the running tap delivers this stream's audio.
    bool isWanted(std::uint32_t id) const { return wanted_.count(id) > 0; }

    // A stream begins playing (offered at once when the tap runs).
    void addStream(const PlaybackStreamInfo& stream) {
        streams.push_back(stream);
        if (running_) offer(stream);
    }
    // A stream goes away.
    void removeStream(std::uint32_t id) {
        std::erase_if(streams, [id](const PlaybackStreamInfo& s) { return s.id == id; });
        if (running_ && wanted_.erase(id) && handlers_.streamEnded) handlers_.streamEnded(id);
    }
    // Plays a buffer on a stream; false when the tap does not deliver it (not running, not wanted).
    bool play(std::uint32_t id, AudioSampleBuffer buffer) {
        if (!running_ || !isWanted(id) || !handlers_.audio) return false;
        handlers_.audio(id, std::move(buffer));
        return true;
    }

private:
    void offer(const PlaybackStreamInfo& stream) {
        if (!handlers_.wants || !handlers_.wants(stream)) return;
        wanted_[stream.id] = true;
        if (handlers_.streamStarted) handlers_.streamStarted(stream);
    }

    Handlers handlers_;
    bool running_ = false;
    std::map<std::uint32_t, bool> wanted_;
};

} // namespace talvora
