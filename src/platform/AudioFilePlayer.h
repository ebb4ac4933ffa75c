#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace talvora {

// One running playback of an audio file. Destroying it stops the sound.
class AudioPlayback {
public:
    virtual ~AudioPlayback() = default;
    // The position in the recording, in seconds (counting from its beginning, also when playback started
    // further in).
    virtual double currentTime() const = 0;
    // False once the end was reached or stop() was called.
    virtual bool isPlaying() const = 0;
    // Stops at once; the finish callback does not run afterwards.
    virtual void stop() = 0;
};

// Plays saved recordings (WAV files) on the default output.
class AudioFilePlayer {
public:
    virtual ~AudioFilePlayer() = default;
    // The recording's length in seconds; nothing when the file is missing or holds no audio we can play.
    virtual std::optional<double> duration(const std::filesystem::path& file) = 0;
    // Starts the file from its beginning; nothing (and no sound) when it cannot be opened as audio.
    // `onFinish` runs once, on any thread, when the end of the recording has been played.
    std::unique_ptr<AudioPlayback> play(const std::filesystem::path& file, std::function<void()> onFinish) {
        return play(file, 0.0, std::move(onFinish));
    }
    // The same, starting `fromSeconds` into the recording (at its end when it is shorter).
    virtual std::unique_ptr<AudioPlayback> play(const std::filesystem::path& file, double fromSeconds,
                                                std::function<void()> onFinish) = 0;
};

} // namespace talvora
