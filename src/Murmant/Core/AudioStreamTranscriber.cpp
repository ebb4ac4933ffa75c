#include "Murmant/Core/AudioStreamTranscriber.h"

#include "Murmant/Core/Audio/AudioProcessor.h"
#include "Murmant/Core/Text/TextUtilities.h"
#include "Murmant/Core/Text/UnicodeProperties.h"

#include "KeldrinCore/Logging.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace talvora::murmant {

using keldrin::Logging;
using keldrin::logText;

std::shared_ptr<AudioStreamTranscriber> AudioStreamTranscriber::make(
    std::shared_ptr<AudioEncoding> audioEncoder, std::shared_ptr<FeatureExtracting> featureExtractor,
    std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
    std::shared_ptr<const WhisperTokenizer> tokenizer, std::shared_ptr<AudioProcessing> audioProcessor,
    DecodingOptions decodingOptions, Settings settings, StateChangeCallback stateChangeCallback,
    Scheduler* scheduler, PermissionRequest permission) {
    auto task = std::make_shared<TranscribeTask>(
        TranscriptionTimings{}, keldrin::Progress::make(), audioProcessor, std::move(audioEncoder),
        std::move(featureExtractor), std::move(segmentSeeker), std::move(textDecoder), std::move(tokenizer));
    return std::make_shared<AudioStreamTranscriber>(
        std::move(task), std::move(audioProcessor), std::move(decodingOptions), settings,
        std::move(stateChangeCallback), scheduler, std::move(permission));
}

AudioStreamTranscriber::AudioStreamTranscriber(std::shared_ptr<TranscribeTask> task,
                                               std::shared_ptr<AudioProcessing> audioProcessor,
                                               DecodingOptions decodingOptions, Settings settings,
                                               StateChangeCallback stateChangeCallback, Scheduler* scheduler,
                                               PermissionRequest permission)
    : settings_(settings), stateChangeCallback_(std::move(stateChangeCallback)),
      transcribeTask_(std::move(task)), audioProcessor_(std::move(audioProcessor)),
      decodingOptions_(std::move(decodingOptions)), scheduler_(scheduler),
      permission_(std::move(permission)) {
    if (!permission_) {
        std::weak_ptr<AudioProcessing> weak = audioProcessor_;
        permission_ = [weak] {
            auto processor = std::dynamic_pointer_cast<AudioProcessor>(weak.lock());
            return !processor || processor->requestRecordPermission();
        };
    }
}

AudioStreamTranscriber::State AudioStreamTranscriber::state() const {
    std::lock_guard guard(mutex_);
    return state_;
}

template <class Change> void AudioStreamTranscriber::mutate(Change change) {
    std::lock_guard publish(publishMutex_);
    State before, after;
    {
        std::lock_guard guard(mutex_);
        before = state_;
        change(state_);
        after = state_;
    }
    if (stateChangeCallback_) stateChangeCallback_(before, after);
}

Result<void, Error> AudioStreamTranscriber::startStreamTranscription(std::stop_token stop) {
    if (state().isRecording) return {};
    if (!permission_()) {
        Logging::error("Microphone access was not granted.");
        return {};
    }
    mutate([](State& s) { s.isRecording = true; });

    std::weak_ptr<AudioStreamTranscriber> weak = weak_from_this();
    auto started = audioProcessor_->startRecordingLive(std::nullopt, [weak](const std::vector<float>&) {
        auto self = weak.lock();
        if (!self) return;
        std::vector<float> energy = self->audioProcessor_->relativeEnergy();
        self->mutate([&](State& s) { s.bufferEnergy = std::move(energy); });
    });
    if (!started) {
        // Nothing records: a later start must be able to try again.
        mutate([](State& s) { s.isRecording = false; });
        return fail(started.error());
    }
    Logging::info("Realtime transcription has started");

    while (state().isRecording) {
        auto done = pass(stop);
        if (!done) {
            Logging::error("Error: " + done.error().message);
            stopStreamTranscription();
            return fail(done.error());
        }
    }
    return {};
}

void AudioStreamTranscriber::stopStreamTranscription() {
    mutate([](State& s) { s.isRecording = false; });
    audioProcessor_->stopRecording();
    Logging::info("Realtime transcription has ended");
}

Result<void, Error> AudioStreamTranscriber::wait(std::stop_token stop) {
    if (stop.stop_requested()) return fail(Error::cancelled());
    if (scheduler_) {
        scheduler_->blockingSleep(0.1);
    } else {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        cv.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
    }
    if (stop.stop_requested()) return fail(Error::cancelled());
    return {};
}

Result<void, Error> AudioStreamTranscriber::pass(std::stop_token stop) {
    const std::vector<float> samples = audioProcessor_->audioSamples();
    const State current = state();
    const long long newSamples = static_cast<long long>(samples.size()) - current.lastBufferSize;
    const float newSeconds = static_cast<float>(newSamples) / 16000.0f;
    auto showWaiting = [this] {
        if (state().currentText.empty()) mutate([](State& s) { s.currentText = kWaitingForSpeech; });
    };
    if (!(newSeconds > 1.0f)) {
        showWaiting();
        return wait(stop);
    }
    if (settings_.useVAD && !AudioProcessor::isVoiceDetected(audioProcessor_->relativeEnergy(), newSeconds,
                                                             settings_.silenceThreshold)) {
        Logging::debug("No voice detected, skipping transcribe");
        showWaiting();
        return wait(stop);
    }
    mutate([&](State& s) { s.lastBufferSize = static_cast<int>(samples.size()); });

    DecodingOptions options = decodingOptions_;
    options.clipTimestamps = {current.lastConfirmedSegmentEndSeconds};
    const int window = settings_.compressionCheckWindow;
    std::weak_ptr<AudioStreamTranscriber> weak = weak_from_this();
    TranscriptionCallback callback = [weak, options, window](const TranscriptionProgress& progress) {
        if (auto self = weak.lock()) self->applyProgress(progress);
        return shouldStopEarly(progress, options, window);
    };
    auto transcribed = transcribeTask_->run(samples, options, callback, stop);
    if (!transcribed) return fail(transcribed.error());

    mutate([](State& s) { s.currentText.clear(); });
    mutate([](State& s) { s.unconfirmedText.clear(); });

    const std::vector<TranscriptionSegment> segments = transcribed.value()->segments();
    const size_t required = static_cast<size_t>(std::max(settings_.requiredSegmentsForConfirmation, 0));
    if (segments.size() > required) {
        const std::vector<TranscriptionSegment> confirmed(
            segments.begin(), segments.end() - static_cast<std::ptrdiff_t>(required));
        const std::vector<TranscriptionSegment> remaining(
            segments.end() - static_cast<std::ptrdiff_t>(required), segments.end());
        if (confirmed.back().end > state().lastConfirmedSegmentEndSeconds) {
            mutate([&](State& s) { s.lastConfirmedSegmentEndSeconds = confirmed.back().end; });
            const std::vector<TranscriptionSegment> already = state().confirmedSegments;
            const bool present = std::search(already.begin(), already.end(), confirmed.begin(),
                                             confirmed.end()) != already.end();
            if (!present)
                mutate([&](State& s) {
                    s.confirmedSegments.insert(s.confirmedSegments.end(), confirmed.begin(), confirmed.end());
                });
        }
        mutate([&](State& s) { s.unconfirmedSegments = remaining; });
    } else {
        mutate([&](State& s) { s.unconfirmedSegments = segments; });
    }
    return {};
}

void AudioStreamTranscriber::applyProgress(const TranscriptionProgress& progress) {
    const int fallbacks = static_cast<int>(progress.timings.totalDecodingFallbacks);
    const State current = state();
    // The waiting placeholder is no decoded text: it never becomes part of the unconfirmed text.
    const bool placeholder = current.currentText == kWaitingForSpeech;
    if (!placeholder && unicode::decode(progress.text).size() < unicode::decode(current.currentText).size()) {
        if (fallbacks == current.currentFallbacks) {
            mutate([&](State& s) { s.unconfirmedText.push_back(current.currentText); });
        } else {
            Logging::info("Fallback occured: " + logText(fallbacks));
        }
    }
    mutate([&](State& s) { s.currentText = progress.text; });
    mutate([&](State& s) { s.currentFallbacks = fallbacks; });
}

std::optional<bool> AudioStreamTranscriber::shouldStopEarly(const TranscriptionProgress& progress,
                                                            const DecodingOptions& options,
                                                            int compressionCheckWindow) {
    if (compressionCheckWindow >= 0 && progress.tokens.size() > static_cast<size_t>(compressionCheckWindow)) {
        const std::vector<int> recent(progress.tokens.end() - compressionCheckWindow, progress.tokens.end());
        if (TextUtilities::compressionRatio(recent) > options.compressionRatioThreshold.value_or(0.0f))
            return false;
    }
    if (progress.avgLogprob && options.logProbThreshold && *progress.avgLogprob < *options.logProbThreshold)
        return false;
    return std::nullopt;
}

} // namespace talvora::murmant
