#include "Meetings/MeetingAudioController.h"

#include "Meetings/MeetingWaveform.h"
#include "platform/AudioFilePlayer.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace talvora {

namespace {

bool fileExists(const std::optional<std::filesystem::path>& file) {
    std::error_code error;
    return file && std::filesystem::is_regular_file(*file, error);
}

} // namespace

MeetingAudioController::MeetingAudioController(Scheduler& main, SerialQueue& background,
                                               AudioFilePlayer& micPlayer, AudioFilePlayer& systemPlayer)
    : main_(main), background_(background), micPlayer_(micPlayer), systemPlayer_(systemPlayer),
      self_(std::make_shared<MeetingAudioController*>(this)) {}

MeetingAudioController::~MeetingAudioController() {
    onChange_ = nullptr;
    teardown();
}

double MeetingAudioController::progress() const {
    if (!(state_.duration > 0)) return 0;
    const double fraction = state_.currentTime / state_.duration;
    if (!(fraction > 0)) return 0;
    return std::min(1.0, fraction);
}

void MeetingAudioController::load(std::optional<std::filesystem::path> micFile,
                                  std::optional<std::filesystem::path> systemFile, double fallbackDuration) {
    const auto token = ++loadToken_;
    // New tracks replace the old ones; they do not play on underneath.
    if (state_.isPlaying) pause();
    state_.isLoading = true;
    std::vector<Leg> legs;
    if (fileExists(micFile)) legs.push_back(Leg{*micFile, &micPlayer_});
    if (fileExists(systemFile)) legs.push_back(Leg{*systemFile, &systemPlayer_});
    if (legs.empty()) {
        state_.isLoading = false;
        state_.hasAudio = false;
        state_.duration = fallbackDuration;
        state_.unavailableReason = kFilesMissing;
        changed();
        return;
    }
    changed();
    std::vector<std::filesystem::path> files;
    for (const auto& leg : legs) files.push_back(leg.file);
    auto shared = std::make_shared<std::vector<Leg>>(std::move(legs));
    std::weak_ptr<MeetingAudioController*> weak = self_;
    Scheduler* main = &main_;
    background_.async([weak, main, token, files, shared, fallbackDuration] {
        // The waveform comes from the longest file; on a tie the microphone's.
        size_t longest = 0;
        double longestSeconds = -1;
        for (size_t i = 0; i < files.size(); ++i) {
            const double seconds = meetingWaveform::fileSeconds(files[i]);
            if (seconds > longestSeconds) {
                longest = i;
                longestSeconds = seconds;
            }
        }
        auto samples = meetingWaveform::sample(files[longest]).value_or(std::vector<float>{});
        main->post([weak, token, shared, samples = std::move(samples), fallbackDuration]() mutable {
            auto self = weak.lock();
            if (!self || (*self)->loadToken_ != token) return;
            (*self)->attach(std::move(*shared), std::move(samples), fallbackDuration);
        });
    });
}

void MeetingAudioController::attach(std::vector<Leg> legs, std::vector<float> samples, double fallbackDuration) {
    stopTimer();
    stopAll();
    legs_.clear();
    primary_.reset();
    for (auto& leg : legs) {
        // A track the player cannot open is left out; the other plays alone.
        if (auto duration = leg.player->duration(leg.file); duration && std::isfinite(*duration)) {
            leg.duration = std::max(0.0, *duration);
            legs_.push_back(std::move(leg));
        }
    }
    for (size_t i = 0; i < legs_.size(); ++i) {
        if (!primary_ || legs_[i].duration > legs_[*primary_].duration) primary_ = i;
    }
    state_.duration = primary_ ? legs_[*primary_].duration : fallbackDuration;
    state_.samples = std::move(samples);
    state_.hasAudio = !legs_.empty();
    state_.unavailableReason = state_.hasAudio ? std::nullopt : std::optional<std::string>(kUndecodable);
    state_.currentTime = 0;
    state_.isPlaying = false;
    state_.isLoading = false;
    changed();
}

double MeetingAudioController::legPosition(const Leg& leg) const {
    return leg.playback ? leg.playback->currentTime() : leg.parked;
}

double MeetingAudioController::primaryPosition() const {
    return primary_ ? legPosition(legs_[*primary_]) : state_.currentTime;
}

void MeetingAudioController::parkAll(double seconds) {
    for (auto& leg : legs_) {
        // A track shorter than the target waits just before its own end.
        leg.parked = std::min(seconds, std::max(0.0, leg.duration - 0.01));
    }
}

void MeetingAudioController::stopAll() {
    pendingStart_.cancel();
    pendingStart_ = {};
    for (auto& leg : legs_) {
        if (leg.playback) {
            leg.playback->stop();
            leg.playback.reset();
        }
        ++leg.generation;
    }
}

void MeetingAudioController::scheduleStart() {
    pendingStart_.cancel();
    std::weak_ptr<MeetingAudioController*> weak = self_;
    pendingStart_ = main_.after(kStartDelay, [weak] {
        if (auto self = weak.lock()) (*self)->startAll();
    });
}

void MeetingAudioController::startAll() {
    pendingStart_ = {};
    std::weak_ptr<MeetingAudioController*> weak = self_;
    Scheduler* main = &main_;
    for (size_t i = 0; i < legs_.size(); ++i) {
        auto& leg = legs_[i];
        const auto generation = ++leg.generation;
        leg.playback = leg.player->play(leg.file, leg.parked, [weak, main, i, generation] {
            main->post([weak, i, generation] {
                if (auto self = weak.lock()) (*self)->legFinished(i, generation);
            });
        });
    }
}

void MeetingAudioController::play() {
    if (!state_.hasAudio || !primary_) return;
    if (state_.isPlaying) return;
    if (primaryPosition() >= legs_[*primary_].duration - kEndTolerance) {
        parkAll(0);
    } else {
        parkAll(primaryPosition());
    }
    scheduleStart();
    state_.isPlaying = true;
    startTimer();
    changed();
}

void MeetingAudioController::pause() {
    const double position = primaryPosition();
    stopAll();
    // Both tracks resume from where the longer one stopped.
    parkAll(position);
    state_.isPlaying = false;
    stopTimer();
    state_.currentTime = std::min(position, state_.duration);
    changed();
}

void MeetingAudioController::togglePlay() {
    if (!state_.hasAudio) return;
    state_.isPlaying ? pause() : play();
}

void MeetingAudioController::seek(double fraction) {
    if (!state_.hasAudio) return;
    double target = fraction * state_.duration;
    if (!(target > 0)) target = 0;
    target = std::min(target, state_.duration);
    const bool wasPlaying = state_.isPlaying;
    if (wasPlaying) stopAll();
    parkAll(target);
    state_.currentTime = target;
    if (wasPlaying) scheduleStart();
    changed();
}

void MeetingAudioController::startTimer() {
    stopTimer();
    std::weak_ptr<MeetingAudioController*> weak = self_;
    timer_ = main_.every(kTickInterval, [weak] {
        if (auto self = weak.lock()) (*self)->tick();
    });
}

void MeetingAudioController::stopTimer() {
    timer_.cancel();
    timer_ = {};
}

void MeetingAudioController::tick() {
    if (!primary_) return;
    const auto& primary = legs_[*primary_];
    const double position = std::min(legPosition(primary), state_.duration);
    const bool changedTime = position != state_.currentTime;
    state_.currentTime = position;
    const bool primaryPlaying = primary.playback && primary.playback->isPlaying();
    if (!primaryPlaying && !pendingStart_.isValid() && state_.isPlaying &&
        state_.currentTime >= state_.duration - kEndTolerance) {
        finish();
        return;
    }
    if (changedTime) changed();
}

void MeetingAudioController::legFinished(size_t index, std::uint64_t generation) {
    if (!primary_ || index != *primary_ || index >= legs_.size() || legs_[index].generation != generation) return;
    finish();
}

void MeetingAudioController::finish() {
    stopAll();
    parkAll(0);
    state_.isPlaying = false;
    state_.currentTime = 0;
    stopTimer();
    changed();
}

void MeetingAudioController::teardown() {
    stopTimer();
    stopAll();
    legs_.clear();
    primary_.reset();
    state_.isPlaying = false;
    ++loadToken_;
}

void MeetingAudioController::changed() {
    if (onChange_) onChange_();
}

} // namespace talvora
