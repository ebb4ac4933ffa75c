#include "ui/settings/AudioPlayerController.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace talvora {

void AudioPlayerSlot::stopAll() {
    if (playing) playing->stopPlayback();
}

std::string formatDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0 ||
        seconds >= static_cast<double>(std::numeric_limits<long long>::max()))
        return "0:00";
    const long long whole = static_cast<long long>(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

double playbackProgress(double elapsed, double duration) {
    if (!(duration > 0)) return 0;
    return std::min(elapsed / duration, 1.0);
}

AudioPlayerController::AudioPlayerController(AudioFilePlayer& player, Scheduler& main, AudioPlayerSlot& slot,
                                             std::optional<std::filesystem::path> file)
    : player_(player), main_(main), slot_(slot), file_(std::move(file)) {}

AudioPlayerController::~AudioPlayerController() {
    progressTimer_.cancel();
    if (playback_) playback_->stop();
    if (slot_.playing == this) slot_.playing = nullptr;
}

void AudioPlayerController::loadDuration() {
    if (!file_) return;
    if (auto length = player_.duration(*file_)) {
        duration_ = *length;
        changed.emit();
    }
}

void AudioPlayerController::togglePlayback() {
    if (isPlaying_) {
        stopPlayback();
        return;
    }
    if (!file_) return;
    const std::uint64_t generation = ++generation_;
    // The end is reported from the player's thread; it is handled here, and only for this playback.
    auto onFinish = [&main = main_, generation, guard = lifetime_.guard([this, generation] {
        if (generation == generation_ && isPlaying_) stopPlayback();
    })]() mutable { main.post(guard); };
    auto playback = player_.play(*file_, std::move(onFinish));
    if (!playback) return;
    if (slot_.playing && slot_.playing != this) slot_.playing->stopPlayback();
    slot_.playing = this;
    playback_ = std::move(playback);
    isPlaying_ = true;
    elapsed_ = 0;
    startProgressTimer();
    changed.emit();
}

void AudioPlayerController::stopPlayback() {
    progressTimer_.cancel();
    progressTimer_ = {};
    if (playback_) {
        playback_->stop();
        playback_.reset();
    }
    if (slot_.playing == this) slot_.playing = nullptr;
    const bool wasIdle = !isPlaying_ && elapsed_ == 0;
    isPlaying_ = false;
    elapsed_ = 0;
    if (!wasIdle) changed.emit();
}

void AudioPlayerController::startProgressTimer() {
    progressTimer_.cancel();
    progressTimer_ = main_.every(kProgressInterval, lifetime_.guard([this] {
        if (!playback_ || !playback_->isPlaying()) return;
        elapsed_ = playback_->currentTime();
        changed.emit();
    }));
}

std::string AudioPlayerController::timeText() const {
    return formatDuration(elapsed_) + " / " + formatDuration(duration_);
}

} // namespace talvora
