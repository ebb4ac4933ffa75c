#include "Murmant/Core/TranscribeTask.h"

#include "Murmant/Core/Audio/AudioProcessor.h"
#include "Murmant/Core/Constants.h"
#include "Murmant/Core/WhisperError.h"

#include "KeldrinCore/Logging.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace talvora::murmant {

using keldrin::Logging;
using keldrin::logText;

namespace {

constexpr int kSampleRate = 16000;

double now() { return TranscriptionTimings::currentAbsoluteTime(); }

std::string format2(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string format3g(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3g", static_cast<double>(value));
    return text;
}

std::string dateDescription() {
    std::time_t seconds = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return buffer;
}

std::string tokenTexts(const std::vector<int>& ids, const WhisperTokenizer& tokenizer) {
    std::string text = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) text += ", ";
        text.append("\"").append(tokenizer.convertIdToToken(ids[i]).value_or("")).append("\"");
    }
    return text + "]";
}

std::string floatList(const std::vector<float>& values) {
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + logText(values[i]);
    return text + "]";
}

// Ends a signpost interval however the scope is left.
class SignpostScope {
public:
    explicit SignpostScope(const char* name)
        : name_(name), interval_(Logging::beginSignpost(name, Logging::transcribeTaskSignposter())) {}
    ~SignpostScope() { Logging::endSignpost(name_, interval_, Logging::transcribeTaskSignposter()); }
    SignpostScope(const SignpostScope&) = delete;
    SignpostScope& operator=(const SignpostScope&) = delete;

private:
    std::string name_;
    keldrin::SignpostInterval interval_;
};

// The margin (samples) before a clip's end below which no new window starts over audio already seen.
int clipMarginSamples(float windowClipTime) {
    const float margin = windowClipTime * static_cast<float>(kSampleRate);
    if (!std::isfinite(margin) || margin <= 0) return 0;
    if (margin >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(margin);
}

} // namespace

TranscribeTask::TranscribeTask(
    TranscriptionTimings currentTimings, std::shared_ptr<keldrin::Progress> progress,
    std::shared_ptr<AudioProcessing> audioProcessor, std::shared_ptr<AudioEncoding> audioEncoder,
    std::shared_ptr<FeatureExtracting> featureExtractor, std::shared_ptr<SegmentSeeking> segmentSeeker,
    std::shared_ptr<TextDecoding> textDecoder, std::shared_ptr<const WhisperTokenizer> tokenizer)
    : timings_(currentTimings), progress_(progress ? std::move(progress) : keldrin::Progress::make()),
      audioProcessor_(audioProcessor ? std::move(audioProcessor) : AudioProcessor::make()),
      audioEncoder_(std::move(audioEncoder)), featureExtractor_(std::move(featureExtractor)),
      segmentSeeker_(std::move(segmentSeeker)), textDecoder_(std::move(textDecoder)),
      tokenizer_(std::move(tokenizer)) {}

void TranscribeTask::windowPreprocess(const AudioProcessorOutputType&, int, int) {}

std::vector<TranscriptionSegment>
TranscribeTask::windowPostProcess(int, int, std::vector<TranscriptionSegment> originalSegments) {
    return originalSegments;
}

Result<std::shared_ptr<TranscriptionResult>, Error>
TranscribeTask::run(const std::vector<float>& audioArray, const std::optional<DecodingOptions>& decodeOptions,
                    TranscriptionCallback callback, std::stop_token stop) {
    SignpostScope interval("TranscribeAudio");
    return runWindows(audioArray, decodeOptions, callback, stop);
}

Result<std::shared_ptr<TranscriptionResult>, Error>
TranscribeTask::runWindows(const std::vector<float>& audioArray,
                           const std::optional<DecodingOptions>& decodeOptions,
                           const TranscriptionCallback& callback, std::stop_token stop) {
    if (!audioEncoder_ || !featureExtractor_ || !segmentSeeker_ || !textDecoder_)
        return fail(WhisperError::modelsUnavailable("The transcription stages are not set up"));
    const std::shared_ptr<const WhisperTokenizer> tokenizer = tokenizer_;
    if (!tokenizer) return fail(WhisperError::tokenizerUnavailable());
    const SpecialTokens& special = tokenizer->specialTokens();
    if (audioArray.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return fail(WhisperError::transcriptionFailed("The audio is too long to transcribe at once"));
    const int sampleCount = static_cast<int>(audioArray.size());

    timings_.pipelineStart = std::min(timings_.pipelineStart, now());
    Logging::debug("Starting pipeline at: " + dateDescription());

    DecodingOptions options = decodeOptions.value_or(DecodingOptions{});
    options.verbose = Logging::loggingEnabled();
    const double firstClip =
        decodeOptions && !decodeOptions->clipTimestamps.empty() ? decodeOptions->clipTimestamps.front() : 0.0;
    timings_.inputAudioSeconds = static_cast<double>(sampleCount) / kSampleRate - firstClip;

    std::vector<int> allTokens;
    std::vector<TranscriptionSegment> allSegments;
    std::optional<std::string> detectedLanguage;
    const double initStart = now();

    auto prepared = textDecoder_->prepareDecoderInputs({special.startOfTranscriptToken});
    if (!prepared) return fail(prepared.error());
    std::shared_ptr<DecodingInputs> decoderInputs = prepared.value();
    timings_.decodingInit = now() - initStart;
    Logging::debug("Decoder init time: " + logText(timings_.decodingInit));

    if (options.usePrefillPrompt) {
        auto prefilled = textDecoder_->prefillDecoderInputs(decoderInputs, options);
        if (!prefilled) return fail(prefilled.error());
        decoderInputs = prefilled.value();
    }
    Logging::debug("Prefill prompt: " + tokenTexts(decoderInputs->initialPrompt, *tokenizer));

    // Clip ranges outside the audio are clamped to it; empty ones are skipped.
    std::vector<std::pair<int, int>> clips;
    for (auto [start, end] : options.prepareSeekClips(sampleCount)) {
        start = std::clamp(start, 0, sampleCount);
        end = std::clamp(end, 0, sampleCount);
        if (start < end) clips.emplace_back(start, end);
    }
    if (Logging::loggingEnabled(Logging::LogLevel::debug)) {
        std::string list = "[";
        for (size_t i = 0; i < clips.size(); ++i)
            list += (i ? ", " : "") + std::string("(") + logText(clips[i].first) + ", " +
                    logText(clips[i].second) + ")";
        Logging::debug("Decoding seek clips: " + list + "]");
    }
    std::int64_t totalUnits = 0;
    for (const auto& [start, end] : clips) totalUnits += end - start;
    progress_->setTotalUnitCount(totalUnits);
    const double loopStart = now();

    for (const auto& [clipStart, clipEnd] : clips) {
        int seek = clipStart;
        const std::int64_t previousSeekProgress = progress_->completedUnitCount();
        const int windowSamples =
            std::max(featureExtractor_->windowSamples().value_or(Constants::defaultWindowSamples), 1);
        const int clipMargin = clipMarginSamples(options.windowClipTime);
        // The end of the audio that some window of this clip has already looked at.
        int coveredEnd = clipStart;

        while (seek < clipEnd && (seek < clipEnd - clipMargin || coveredEnd < clipEnd)) {
            const int segmentSize = std::min({sampleCount - seek, windowSamples, clipEnd - seek});
            Logging::debug("Decoding Seek: " + logText(seek) + " (" +
                           format2(static_cast<float>(seek) / kSampleRate) + "s)");
            Logging::debug("Decoding Window Size: " + logText(segmentSize) + " (" +
                           format2(static_cast<float>(seek + segmentSize) / kSampleRate -
                                   static_cast<float>(seek) / kSampleRate) +
                           "s)");

            double stageStart = now();
            std::vector<float> windowSamplesArray(audioArray.begin() + seek,
                                                  audioArray.begin() + seek + segmentSize);
            AudioProcessorOutputType padded =
                audioProcessor_->padOrTrim(windowSamplesArray, 0, windowSamples);
            if (!padded) return fail(WhisperError::transcriptionFailed("Audio samples are nil"));
            windowPreprocess(padded, seek, segmentSize);
            timings_.audioProcessing += now() - stageStart;
            timings_.totalAudioProcessingRuns += 1;
            if (stop.stop_requested()) return fail(Error::cancelled());

            stageStart = now();
            auto mel = featureExtractor_->logMelSpectrogram(padded, stop);
            if (!mel) return fail(mel.error());
            if (!mel.value()) return fail(WhisperError::transcriptionFailed("Mel output is nil"));
            timings_.logmels += now() - stageStart;
            timings_.totalLogmelRuns += 1;
            if (stop.stop_requested()) return fail(Error::cancelled());

            stageStart = now();
            auto encoded = audioEncoder_->encodeFeatures(mel.value(), stop);
            if (!encoded) return fail(encoded.error());
            if (!encoded.value()) return fail(WhisperError::transcriptionFailed("Encoder output is nil"));
            timings_.encoding += now() - stageStart;
            timings_.totalEncodingRuns += 1;

            Logging::info("Decoding " + format2(static_cast<double>(seek) / kSampleRate) + "s - " +
                          format2(static_cast<double>(seek + segmentSize) / kSampleRate) + "s");

            const int windowId =
                static_cast<int>(timings_.totalDecodingWindows - timings_.totalDecodingFallbacks);
            TranscriptionCallback windowCallback = [callback,
                                                    windowId](const TranscriptionProgress& progress) {
                if (!callback) return std::optional<bool>();
                TranscriptionProgress copy = progress;
                copy.windowId = windowId;
                return callback(copy);
            };
            if (stop.stop_requested()) return fail(Error::cancelled());

            auto decoded = decodeWithFallback(encoded.value(), options, decoderInputs, detectedLanguage,
                                              windowCallback, stop);
            if (!decoded) return fail(decoded.error());
            const DecodingResult& result = decoded.value();

            const double windowingStart = now();
            SeekPointAndSegments found = segmentSeeker_->findSeekPointAndSegments(
                result, options, static_cast<int>(allSegments.size()), seek, segmentSize, kSampleRate,
                special.timeTokenBegin, special.specialTokenBegin, *tokenizer);
            std::optional<std::vector<TranscriptionSegment>> segments = std::move(found.segments);
            int newSeek = std::max(seek, found.seek);

            if (options.wordTimestamps && result.cache && result.cache->alignmentWeights) {
                const double alignStart = now();
                auto words = segmentSeeker_->addWordTimestamps(
                    segments.value_or(std::vector<TranscriptionSegment>{}), *result.cache->alignmentWeights,
                    *tokenizer, seek, segmentSize, Constants::defaultPrependPunctuations(),
                    Constants::defaultAppendPunctuations(),
                    static_cast<float>(static_cast<double>(seek) / kSampleRate), options, timings_);
                if (!words) return fail(words.error());
                timings_.decodingWordTimestamps += now() - alignStart;
                timings_.totalTimestampAlignmentRuns += 1;
                if (!words.value()) {
                    segments.reset();
                } else {
                    std::vector<TranscriptionSegment> kept;
                    for (const auto& segment : *words.value())
                        if (segment.end > segment.start) kept.push_back(segment);
                    if (!kept.empty()) {
                        const float endSample = kept.back().end * static_cast<float>(kSampleRate);
                        if (std::isfinite(endSample) &&
                            endSample < static_cast<float>(std::numeric_limits<int>::max()))
                            newSeek = std::max(newSeek, static_cast<int>(endSample));
                    }
                    segments = std::move(kept);
                }
                if (options.verbose && segments) {
                    Logging::debug("Word timestamps:");
                    for (const auto& segment : *segments) {
                        for (const auto& word : segment.words.value_or(std::vector<WordTiming>{})) {
                            Logging::debug("[" + format3g(word.start) + " -> " + format3g(word.end) +
                                           "] prob: " + logText(word.probability) + ", word: " + word.word);
                        }
                    }
                }
            }

            if (options.maxWindowSeek) {
                const long long limited = static_cast<long long>(seek) + *options.maxWindowSeek;
                newSeek = static_cast<int>(
                    std::clamp<long long>(limited, std::numeric_limits<int>::min(), newSeek));
            }
            coveredEnd = std::max(coveredEnd, seek + segmentSize);
            if (newSeek <= seek) {
                // The seek must move, or this window would be decoded forever.
                Logging::error("Seek did not advance from " + logText(seek) +
                               "; continuing after the window");
                newSeek = seek + segmentSize;
            }

            if (segments) {
                std::vector<TranscriptionSegment> kept =
                    windowPostProcess(seek, segmentSize, std::move(*segments));
                if (options.verbose) {
                    Logging::debug("Segments for window:");
                    for (const auto& segment : kept) {
                        char times[96];
                        std::snprintf(times, sizeof times, "[%.2f --> %.2f] ",
                                      static_cast<double>(segment.start), static_cast<double>(segment.end));
                        Logging::debug(times + segment.text);
                    }
                }
                if (segmentDiscoveryCallback_) segmentDiscoveryCallback_(kept);
                for (const auto& segment : kept) {
                    allTokens.insert(allTokens.end(), segment.tokens.begin(), segment.tokens.end());
                    allSegments.push_back(segment);
                }
                timings_.decodingWindowing += now() - windowingStart;
                timings_.totalDecodingWindows += 1;
                progress_->setCompletedUnitCount(previousSeekProgress + std::min(newSeek, clipEnd) -
                                                 clipStart);
            }
            // Every window, silent ones too, leaves the cache empty for the next one.
            decoderInputs->reset(options.sampleLength);
            seek = newSeek;
        }
    }

    progress_->setCompletedUnitCount(progress_->totalUnitCount());
    timings_.decodingLoop = now() - loopStart;
    timings_.fullPipeline = now() - timings_.pipelineStart;
    return finalizeTranscriptionResult(allTokens, std::move(allSegments), detectedLanguage, timings_);
}

Result<DecodingResult, Error>
TranscribeTask::decodeWithFallback(const ArrayPointer& encoderSegment, const DecodingOptions& options,
                                   std::shared_ptr<DecodingInputs>& decoderInputs,
                                   std::optional<std::string>& detectedLanguage,
                                   const TranscriptionCallback& callback, std::stop_token stop) {
    SignpostScope interval("Decode");
    const std::shared_ptr<const WhisperTokenizer> tokenizer = tokenizer_;
    if (!tokenizer) return fail(WhisperError::tokenizerUnavailable());

    // A negative fallback count means no retry: one attempt at the base temperature.
    const int fallbackCount = std::max(options.temperatureFallbackCount, 0);
    std::vector<float> temperatures;
    for (int i = 0; i <= fallbackCount; ++i)
        temperatures.push_back(options.temperature +
                               options.temperatureIncrementOnFallback * static_cast<float>(i));
    Logging::debug("Decoding with temperatures " + floatList(temperatures));

    std::optional<DecodingResult> kept;
    for (size_t i = 0; i < temperatures.size(); ++i) {
        const float temperature = temperatures[i];
        Logging::info("Decoding Temperature: " + logText(temperature));
        const double attemptStart = now();
        GreedyTokenSampler sampler(temperature, tokenizer->specialTokens().endToken, options);
        DecodingOptions attemptOptions = options;

        if (textDecoder_->isModelMultilingual() && !options.language && options.detectLanguage) {
            auto language = textDecoder_->detectLanguage(encoderSegment, decoderInputs, sampler, options,
                                                         temperature, stop);
            // A failed detection only means no language for this attempt; a stop request still stops.
            if (!language && language.error().isCancellation()) return fail(language.error());
            std::optional<std::string> code;
            if (language) code = language.value().language;
            attemptOptions.language = code;
            detectedLanguage = code;
            if (options.usePrefillPrompt) {
                auto prefilled = textDecoder_->prefillDecoderInputs(decoderInputs, attemptOptions);
                if (!prefilled) return fail(prefilled.error());
                decoderInputs = prefilled.value();
            }
            Logging::debug("Prefill prompt updated to: " +
                           tokenTexts(decoderInputs->initialPrompt, *tokenizer));
            if (language && language.value().timings) {
                timings_.decodingPredictions += language.value().timings->decodingPredictions;
                timings_.decodingSampling += language.value().timings->decodingSampling;
            }
        }

        auto decoded =
            textDecoder_->decodeText(encoderSegment, decoderInputs, sampler, attemptOptions, callback, stop);
        if (!decoded) return fail(decoded.error());
        kept = std::move(decoded).value();
        const DecodingResult& result = *kept;
        if (!detectedLanguage) detectedLanguage = result.language;
        if (result.timings) {
            const TranscriptionTimings& t = *result.timings;
            timings_.firstTokenTime = std::min(timings_.firstTokenTime, t.firstTokenTime);
            timings_.decodingPredictions += t.decodingPredictions;
            timings_.decodingFiltering += t.decodingFiltering;
            timings_.decodingSampling += t.decodingSampling;
            timings_.decodingKvCaching += t.decodingKvCaching;
            timings_.decodingNonPrediction += t.decodingNonPrediction;
            timings_.totalDecodingLoops += t.totalDecodingLoops;
            timings_.totalKVUpdateRuns += t.totalKVUpdateRuns;
        }
        if (result.fallback && result.fallback->needsFallback) {
            timings_.decodingFallback += now() - attemptStart;
            timings_.totalDecodingFallbacks = static_cast<double>(i);
            decoderInputs->reset(options.sampleLength);
            Logging::info("Fallback #" + logText(i + 1) + " (" + result.fallback->fallbackReason + ")");
            continue;
        }
        break;
    }
    return std::move(*kept);
}

std::shared_ptr<TranscriptionResult> TranscribeTask::finalizeTranscriptionResult(
    const std::vector<int>& tokens, std::vector<TranscriptionSegment> segments,
    const std::optional<std::string>& language, const TranscriptionTimings& timings) {
    std::vector<int> textTokens;
    const std::shared_ptr<const WhisperTokenizer> tokenizer = tokenizer_;
    std::string text;
    if (tokenizer) {
        const int begin = tokenizer->specialTokens().specialTokenBegin;
        for (int id : tokens)
            if (id < begin) textTokens.push_back(id);
        text = tokenizer->decode(textTokens);
    }
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    size_t first = 0, last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return std::make_shared<TranscriptionResult>(text.substr(first, last - first), std::move(segments),
                                                 language.value_or(Constants::defaultLanguageCode), timings,
                                                 std::nullopt);
}

} // namespace talvora::murmant
