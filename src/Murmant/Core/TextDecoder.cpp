#include "Murmant/Core/TextDecoder.h"

#include "Murmant/Core/Constants.h"
#include "Murmant/Core/ModelFeatureProviders.h"
#include "Murmant/Core/SuppressBlankFilter.h"
#include "Murmant/Core/SuppressTokensFilter.h"
#include "Murmant/Core/Text/TextUtilities.h"
#include "Murmant/Core/TimestampRulesFilter.h"
#include "Murmant/Core/WhisperError.h"
#include "Murmant/Utilities/ModelUtilities.h"
#include "Murmant/Utilities/MurmantHelpers.h"

#include "KeldrinCore/Float16.h"
#include "KeldrinCore/FoundationHelpers.h"
#include "KeldrinCore/Logging.h"
#include "KeldrinCore/MLMultiArrayUtilities.h"

#include "foundation/Date.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace talvora::murmant {

using keldrin::Logging;
using Clock = std::chrono::steady_clock;

namespace {

// The loop never runs more than this many positions per window.
constexpr int kMaxLoopPositions = 223;
// Previous-text and prefix tokens kept in a prompt.
constexpr size_t kMaxPromptTokens = 111;
constexpr size_t kMaxPrefixTokens = 112;

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

int readInt(const ArrayPointer& array, std::int64_t index) {
    return array ? static_cast<int>(std::lround(keldrin::readElement(*array, index))) : 0;
}

std::string currentDateDescription() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return buffer;
}

// Removes the window's stop flag however the loop ends (also on failure, so the map does not grow).
class StopFlagGuard {
public:
    StopFlagGuard(keldrin::EarlyStopActor& actor, const Uuid& window) : actor_(actor), window_(window) {
        actor_.set(false, window_);
    }
    ~StopFlagGuard() {
        if (!released_) actor_.remove(window_);
    }
    std::optional<bool> release() {
        released_ = true;
        return actor_.remove(window_);
    }

private:
    keldrin::EarlyStopActor& actor_;
    Uuid window_;
    bool released_ = false;
};

} // namespace

// ---- TextDecoding defaults ----

Result<std::shared_ptr<DecodingInputs>, Error>
TextDecoding::prepareDecoderInputs(const std::vector<int>& prompt) {
    std::optional<int> embedDim = kvCacheEmbedDim();
    if (!embedDim)
        return fail(WhisperError::prepareDecoderInputsFailed("Unable to determine kvCacheEmbedDim"));
    std::optional<int> maxSequenceLength = kvCacheMaxSequenceLength();
    if (!maxSequenceLength) {
        return fail(WhisperError::prepareDecoderInputsFailed("Unable to determine kvCacheMaxSequenceLength"));
    }
    std::optional<int> encoderOutputDim = windowSize();
    if (!encoderOutputDim)
        return fail(WhisperError::prepareDecoderInputsFailed("Unable to determine encoderOutputDim"));

    const std::int64_t e = *embedDim;
    const std::int64_t s = *maxSequenceLength;
    const std::int64_t w = *encoderOutputDim;
    using keldrin::makeMultiArray;
    auto inputIds = makeMultiArray({1}, MLMultiArrayDataType::Int32, std::int32_t{0});
    if (!inputIds) return fail(inputIds.error());
    auto cacheLength = makeMultiArray({1}, MLMultiArrayDataType::Int32, std::int32_t{0});
    if (!cacheLength) return fail(cacheLength.error());
    auto keyCache = makeMultiArray({1, e, 1, s}, MLMultiArrayDataType::Float16, 0.0f);
    if (!keyCache) return fail(keyCache.error());
    auto valueCache = makeMultiArray({1, e, 1, s}, MLMultiArrayDataType::Float16, 0.0f);
    if (!valueCache) return fail(valueCache.error());
    auto alignmentWeights = makeMultiArray({s, w}, MLMultiArrayDataType::Float16, 0.0f);
    if (!alignmentWeights) return fail(alignmentWeights.error());
    auto updateMask = makeMultiArray({1, s}, MLMultiArrayDataType::Int32, std::int32_t{0});
    if (!updateMask) return fail(updateMask.error());
    auto paddingMask = makeMultiArray({1, s}, MLMultiArrayDataType::Float16, -10000.0f);
    if (!paddingMask) return fail(paddingMask.error());
    keldrin::writeElement(**updateMask, 0, 1);
    keldrin::writeElement(**paddingMask, 0, 0);
    return std::make_shared<DecodingInputs>(prompt, *inputIds, *cacheLength, *keyCache, *valueCache,
                                            *alignmentWeights, *updateMask, *paddingMask);
}

Result<std::shared_ptr<DecodingInputs>, Error>
TextDecoding::prefillDecoderInputs(const std::shared_ptr<DecodingInputs>& inputs,
                                   const std::optional<DecodingOptions>& options) {
    auto currentTokenizer = tokenizer();
    if (!currentTokenizer) return fail(WhisperError::tokenizerUnavailable());
    if (!inputs)
        return fail(
            WhisperError::prepareDecoderInputsFailed("Unable to cast decoderInputs to DecodingInputs"));
    const SpecialTokens& special = currentTokenizer->specialTokens();

    // Only text ids may be forced from the caller's lists: control ids would confuse the prompt and ids
    // outside the vocabulary would index past the model's embeddings.
    auto textTail = [&](const std::vector<int>& ids, size_t limit) {
        std::vector<int> kept;
        size_t start = ids.size() > limit ? ids.size() - limit : 0;
        for (size_t i = start; i < ids.size(); ++i) {
            if (ids[i] >= 0 && ids[i] < special.specialTokenBegin) kept.push_back(ids[i]);
        }
        return kept;
    };

    std::vector<int> prompt = {special.startOfTranscriptToken};
    if (options) {
        if (isModelMultilingual()) {
            std::string language = options->language.value_or(Constants::defaultLanguageCode);
            prompt.push_back(
                currentTokenizer->convertTokenToId("<|" + language + "|>").value_or(special.englishToken));
            std::string task = options->task == DecodingTask::translate ? "translate" : "transcribe";
            prompt.push_back(
                currentTokenizer->convertTokenToId("<|" + task + "|>").value_or(special.transcribeToken));
        }
        prompt.push_back(options->withoutTimestamps ? special.noTimestampsToken : special.timeTokenBegin);
        if (options->promptTokens) {
            std::vector<int> previous = {special.startOfPreviousToken};
            std::vector<int> kept = textTail(*options->promptTokens, kMaxPromptTokens);
            previous.insert(previous.end(), kept.begin(), kept.end());
            prompt.insert(prompt.begin(), previous.begin(), previous.end());
        }
        if (options->prefixTokens) {
            std::vector<int> kept = textTail(*options->prefixTokens, kMaxPrefixTokens);
            prompt.insert(prompt.end(), kept.begin(), kept.end());
        }
    }
    inputs->initialPrompt = std::move(prompt);
    if (inputs->kvCacheUpdateMask) keldrin::writeElement(*inputs->kvCacheUpdateMask, 0, 1);
    if (inputs->decoderKeyPaddingMask) keldrin::writeElement(*inputs->decoderKeyPaddingMask, 0, 0);
    return inputs;
}

Result<void, Error> TextDecoding::updateKVCache(MLMultiArray& keyTensor, const MLMultiArray& keySlice,
                                                MLMultiArray& valueTensor, const MLMultiArray& valueSlice,
                                                int insertAtIndex) {
    const auto& cacheShape = keyTensor.shape();
    const auto& sliceShape = keySlice.shape();
    if (cacheShape.size() != 4 || valueTensor.shape() != cacheShape || sliceShape.size() != 4 ||
        valueSlice.shape() != sliceShape || sliceShape[1] != cacheShape[1] || insertAtIndex < 0) {
        return fail(WhisperError::decodingLogitsFailed("Invalid model output"));
    }
    const std::int64_t embed = cacheShape[1];
    const std::int64_t length = cacheShape[3];
    const std::int64_t positions = std::min<std::int64_t>(sliceShape[3], length - insertAtIndex);
    const auto& keyStrides = keyTensor.strides();
    const auto& valueStrides = valueTensor.strides();
    const auto& sliceStrides = keySlice.strides();
    const bool half = keyTensor.dataType() == MLMultiArrayDataType::Float16 &&
                      valueTensor.dataType() == MLMultiArrayDataType::Float16 &&
                      keySlice.dataType() == MLMultiArrayDataType::Float16 &&
                      valueSlice.dataType() == MLMultiArrayDataType::Float16;
    if (half) {
        auto* keys = keyTensor.mutablePointer<std::uint16_t>();
        auto* values = valueTensor.mutablePointer<std::uint16_t>();
        const auto* keyIn = keySlice.pointer<std::uint16_t>();
        const auto* valueIn = valueSlice.pointer<std::uint16_t>();
        for (std::int64_t e = 0; e < embed; ++e) {
            for (std::int64_t j = 0; j < positions; ++j) {
                const std::int64_t source = e * sliceStrides[1] + j * sliceStrides[3];
                keys[e * keyStrides[1] + (insertAtIndex + j) * keyStrides[3]] = keyIn[source];
                values[e * valueStrides[1] + (insertAtIndex + j) * valueStrides[3]] = valueIn[source];
            }
        }
        return {};
    }
    for (std::int64_t e = 0; e < embed; ++e) {
        for (std::int64_t j = 0; j < positions; ++j) {
            const std::int64_t source = e * sliceStrides[1] + j * sliceStrides[3];
            keldrin::writeElement(keyTensor, e * keyStrides[1] + (insertAtIndex + j) * keyStrides[3],
                                  keldrin::readElement(keySlice, source));
            keldrin::writeElement(valueTensor, e * valueStrides[1] + (insertAtIndex + j) * valueStrides[3],
                                  keldrin::readElement(valueSlice, source));
        }
    }
    return {};
}

void TextDecoding::updateAlignmentWeights(MLMultiArray& alignmentTensor, const MLMultiArray& alignmentSlice,
                                          int insertAtIndex) {
    const auto& shape = alignmentTensor.shape();
    if (shape.size() != 2 || alignmentSlice.shape().size() < 2 || insertAtIndex < 0) return;
    const std::int64_t row = static_cast<std::int64_t>(insertAtIndex) + 1;
    if (row >= shape[0]) return;
    const std::int64_t columns = std::min(shape[1], alignmentSlice.shape()[1]);
    const auto& strides = alignmentTensor.strides();
    const std::int64_t sliceStride = alignmentSlice.strides()[1];
    for (std::int64_t i = 0; i < columns; ++i) {
        keldrin::writeElement(alignmentTensor, row * strides[0] + i * strides[1],
                              keldrin::readElement(alignmentSlice, i * sliceStride));
    }
}

// ---- TextDecoder ----

TextDecoder::TextDecoder() : earlyStopActor_(std::make_shared<keldrin::EarlyStopActor>()) {}

std::shared_ptr<const WhisperTokenizer> TextDecoder::tokenizer() const {
    std::lock_guard guard(mutex_);
    return tokenizer_;
}

void TextDecoder::setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer) {
    std::lock_guard guard(mutex_);
    tokenizer_ = std::move(tokenizer);
}

bool TextDecoder::isModelMultilingual() const {
    std::lock_guard guard(mutex_);
    return isModelMultilingual_;
}

void TextDecoder::setModelMultilingual(bool multilingual) {
    std::lock_guard guard(mutex_);
    isModelMultilingual_ = multilingual;
}

LogitsFilterList TextDecoder::logitsFilters() const {
    std::lock_guard guard(mutex_);
    return logitsFilters_;
}

void TextDecoder::setLogitsFilters(LogitsFilterList filters) {
    std::lock_guard guard(mutex_);
    logitsFilters_ = std::move(filters);
}

void TextDecoder::setProgressDispatcher(ProgressDispatcher dispatcher) {
    std::lock_guard guard(mutex_);
    progressDispatcher_ = std::move(dispatcher);
}

std::shared_ptr<LanguageLogitsFilter> TextDecoder::languageLogitsFilter() const {
    std::lock_guard guard(mutex_);
    return languageLogitsFilter_;
}

bool TextDecoder::supportsWordTimestamps() const {
    auto held = model();
    return ModelUtilities::getModelOutputDimension(held.get(), "alignment_heads_weights", 0).has_value();
}

std::optional<int> TextDecoder::logitsSize() const {
    auto held = model();
    return ModelUtilities::getModelOutputDimension(held.get(), "logits", 2);
}

std::optional<int> TextDecoder::kvCacheEmbedDim() const {
    auto held = model();
    return ModelUtilities::getModelInputDimension(held.get(), "key_cache", 1);
}

std::optional<int> TextDecoder::kvCacheMaxSequenceLength() const {
    auto held = model();
    return ModelUtilities::getModelInputDimension(held.get(), "key_cache", 3);
}

std::optional<int> TextDecoder::windowSize() const {
    auto held = model();
    return ModelUtilities::getModelInputDimension(held.get(), "encoder_output_embeds", 3);
}

std::optional<int> TextDecoder::embedSize() const {
    auto held = model();
    return ModelUtilities::getModelInputDimension(held.get(), "encoder_output_embeds", 1);
}

void TextDecoder::unloadModel() {
    WhisperMLModel::unloadModel();
    std::lock_guard guard(mutex_);
    languageLogitsFilter_.reset();
}

Result<TextDecoderMLMultiArrayOutputType, Error>
TextDecoder::predictLogits(const TextDecoderMLMultiArrayInputType& input, std::stop_token stop) {
    if (!input.inputIds || !input.cacheLength || !input.keyCache || !input.valueCache ||
        !input.kvCacheUpdateMask || !input.encoderOutputEmbeds || !input.decoderKeyPaddingMask) {
        return fail(WhisperError::transcriptionFailed("Input must be TextDecoderMLMultiArrayInputType"));
    }
    auto held = model();
    if (!held) return TextDecoderMLMultiArrayOutputType{};
    TextDecoderInput features(input.inputIds, input.cacheLength, input.keyCache, input.valueCache,
                              input.kvCacheUpdateMask, input.encoderOutputEmbeds,
                              input.decoderKeyPaddingMask);
    auto output = keldrin::predict(*held, features, stop);
    if (!output) return fail(output.error());
    TextDecoderOutput typed(std::move(output).value());
    return TextDecoderMLMultiArrayOutputType{typed.logits(), DecodingCache{typed.key_cache_updates(),
                                                                           typed.value_cache_updates(),
                                                                           typed.alignment_heads_weights()}};
}

LogitsFilterList TextDecoder::createLogitsFilters(const DecodingOptions& options, int prefilledIndex,
                                                  int initialPromptIndex,
                                                  const WhisperTokenizer& tokenizer) const {
    LogitsFilterList filters = logitsFilters();
    const SpecialTokens& special = tokenizer.specialTokens();
    if (options.suppressBlank)
        filters.push_back(std::make_shared<SuppressBlankFilter>(special, prefilledIndex));
    if (!options.suppressTokens.empty()) {
        std::vector<int> kept;
        for (int id : options.suppressTokens) {
            if (id >= 0 && id < special.specialTokenBegin) kept.push_back(id);
        }
        filters.push_back(std::make_shared<SuppressTokensFilter>(std::move(kept)));
    }
    if (!options.withoutTimestamps) {
        std::optional<int> maxInitialTimestampIndex;
        if (options.maxInitialTimestamp && std::isfinite(*options.maxInitialTimestamp)) {
            float index = std::trunc(*options.maxInitialTimestamp / 0.02f);
            if (std::fabs(index) < 1e9f) maxInitialTimestampIndex = static_cast<int>(index);
        }
        filters.push_back(std::make_shared<TimestampRulesFilter>(
            special, initialPromptIndex, maxInitialTimestampIndex, isModelMultilingual()));
    }
    return filters;
}

void TextDecoder::debugCaches(const DecodingInputs& inputs, int, int prefillSize) const {
    if (!Logging::loggingEnabled(Logging::LogLevel::debug)) return;
    Logging::debug("--------------- DECODER INPUTS DEBUG ---------------");
    char line[256];
    std::snprintf(line, sizeof line, "Cache Length: %2.0f Input Token: %4.0f",
                  inputs.cacheLength ? static_cast<double>(keldrin::readElement(*inputs.cacheLength, 0))
                                     : 0.0,
                  inputs.inputIds ? static_cast<double>(keldrin::readElement(*inputs.inputIds, 0)) : 0.0);
    Logging::debug(std::string(line));
    Logging::debug("Key Cache | Val Cache | Align Cache | Update Mask | Decoder Mask | Position");
    // The alignment column steps by the array's own row length (the encoder output length of this model).
    const std::int64_t alignmentRow = inputs.alignmentWeights && inputs.alignmentWeights->shape().size() == 2
                                          ? inputs.alignmentWeights->strides()[0]
                                          : 0;
    auto at = [](const ArrayPointer& array, std::int64_t index) {
        return array ? static_cast<double>(keldrin::readElement(*array, index)) : 0.0;
    };
    const int rows = std::min(prefillSize + 4, Constants::maxTokenContext);
    for (int r = 0; r < rows; ++r) {
        std::snprintf(line, sizeof line, "%9.6f | %9.6f | %9.6f | %11.0f | %12.0f | %d",
                      at(inputs.keyCache, r), at(inputs.valueCache, r),
                      at(inputs.alignmentWeights, r * alignmentRow), at(inputs.kvCacheUpdateMask, r),
                      at(inputs.decoderKeyPaddingMask, r), r);
        Logging::debug(std::string(line));
    }
}

Result<DecodingResult, Error> TextDecoder::decodeText(const ArrayPointer& encoderOutput,
                                                      const std::shared_ptr<DecodingInputs>& inputs,
                                                      TokenSampling& sampler, const DecodingOptions& options,
                                                      TranscriptionCallback callback, std::stop_token stop) {
    auto currentTokenizer = tokenizer();
    if (!currentTokenizer) return fail(WhisperError::tokenizerUnavailable());
    if (!inputs)
        return fail(WhisperError::prepareDecoderInputsFailed("DecodingInputsType must be DecodingInputs"));
    if (!encoderOutput) return fail(WhisperError::prepareDecoderInputsFailed("Input must be MLMultiArray"));
    const WhisperTokenizer& tok = *currentTokenizer;
    const SpecialTokens& special = tok.specialTokens();

    const int prefilledIndex = std::max(readInt(inputs->cacheLength, 0), 0);
    const std::vector<int> initialPrompt = inputs->initialPrompt;
    const int promptLength = static_cast<int>(initialPrompt.size());
    if (initialPrompt.empty())
        return fail(WhisperError::prepareDecoderInputsFailed("The decoder prompt is empty"));
    if (std::optional<int> vocabulary = logitsSize()) {
        for (int id : initialPrompt) {
            if (id < 0 || id >= *vocabulary) {
                return fail(WhisperError::prepareDecoderInputsFailed("Prompt token " + std::to_string(id) +
                                                                     " is outside the vocabulary"));
            }
        }
    }

    std::vector<int> currentTokens = initialPrompt;
    std::vector<float> logProbs(initialPrompt.size(), 0.0f);
    int nextToken = initialPrompt.back();
    // The first position whose sampled token becomes part of the output.
    const int firstSampledIndex = std::max(prefilledIndex, promptLength - 1);

    const LogitsFilterList filters = createLogitsFilters(options, prefilledIndex, promptLength, tok);
    // Every step writes the masks one position ahead, so the loop must stay one short of the cache length.
    const int cacheLimit = inputs->maxSequenceLength() - 1;
    const int loopBound = std::min({options.sampleLength, kMaxLoopPositions, cacheLimit});
    Logging::debug("Running main loop for a maximum of", loopBound, "iterations, starting at index",
                   prefilledIndex);

    const Uuid windowId = Uuid::random();
    const std::shared_ptr<keldrin::EarlyStopActor> actor = earlyStopActor_;
    StopFlagGuard stopFlag(*actor, windowId);
    ProgressDispatcher dispatcher;
    {
        std::lock_guard guard(mutex_);
        dispatcher = progressDispatcher_;
    }

    bool hasAlignment = false;
    bool isFirstTokenLogProbTooLow = false;
    double predictionTime = 0, filteringTime = 0, samplingTime = 0, nonPredictionTime = 0, loopTime = 0,
           kvCachingTime = 0;
    double totalLoops = 0, totalKVUpdates = 0;
    double firstTokenTime = std::numeric_limits<double>::max();
    ArrayPointer filteredLogits;

    for (int t = prefilledIndex; t < loopBound; ++t) {
        const auto stepStart = Clock::now();
        if (t < promptLength) {
            const bool lastPromptPosition = t == promptLength - 1;
            if (lastPromptPosition && currentTokens[static_cast<size_t>(t)] >= special.timeTokenBegin &&
                nextToken >= special.timeTokenBegin) {
                currentTokens[static_cast<size_t>(t)] = nextToken;
                if (Logging::loggingEnabled(Logging::LogLevel::debug)) {
                    Logging::debug("Skipping prompt tokenIndex: " + std::to_string(t) + ", token: " +
                                   std::to_string(nextToken) + ", text: " + tok.decode({nextToken}));
                }
            } else {
                nextToken = currentTokens[static_cast<size_t>(t)];
                if (Logging::loggingEnabled(Logging::LogLevel::debug)) {
                    Logging::debug("Forcing prompt tokenIndex: " + std::to_string(t) + ", token: " +
                                   std::to_string(nextToken) + ", text: " + tok.decode({nextToken}));
                }
            }
        }
        keldrin::writeElement(*inputs->inputIds, 0, nextToken);
        keldrin::writeElement(*inputs->cacheLength, 0, t);
        if (t <= prefilledIndex + 3) debugCaches(*inputs, t, prefilledIndex);

        const auto predictionStart = Clock::now();
        auto output =
            predictLogits({inputs->inputIds, inputs->cacheLength, inputs->keyCache, inputs->valueCache,
                           inputs->kvCacheUpdateMask, encoderOutput, inputs->decoderKeyPaddingMask},
                          stop);
        if (!output) return fail(output.error());
        if (!output->logits) return fail(WhisperError::decodingLogitsFailed("Unable to decode logits"));
        const auto predictionEnd = Clock::now();
        predictionTime += seconds(predictionStart, predictionEnd);

        // Filters and the sampler work on a 32-bit float copy, whatever type the model produced.
        const MLMultiArray& rawLogits = *output->logits;
        if (!filteredLogits || filteredLogits->shape() != rawLogits.shape()) {
            auto copy = keldrin::float32Copy(rawLogits);
            if (!copy) return fail(copy.error());
            filteredLogits = std::move(copy).value();
        } else {
            std::vector<float> values = keldrin::toFloatVector(rawLogits);
            if (!values.empty())
                std::copy(values.begin(), values.end(), filteredLogits->mutablePointer<float>());
        }
        for (const auto& filter : filters) filter->filterLogits(*filteredLogits, currentTokens);
        const auto filteringEnd = Clock::now();
        filteringTime += seconds(predictionEnd, filteringEnd);

        SamplingResult sampled = sampler.update(currentTokens, *filteredLogits, logProbs);
        const int token = sampled.tokens.empty() ? special.endToken : sampled.tokens.back();
        const float tokenLogProb = sampled.logProbs.empty() ? 0.0f : sampled.logProbs.back();
        const auto samplingEnd = Clock::now();
        samplingTime += seconds(filteringEnd, samplingEnd);
        if (Logging::loggingEnabled(Logging::LogLevel::debug)) {
            Logging::debug("Predicted next tokenIndex: " + std::to_string(t + 1) +
                           ", token: " + std::to_string(token) + ", text: " + tok.decode({token}));
        }
        nextToken = token;

        // Judged where the first token is kept: the guesses made while the prompt is still being fed
        // (after the previous text or the start tokens) are overridden by the prompt anyway.
        if (options.firstTokenLogProbThreshold && t == firstSampledIndex &&
            tokenLogProb < *options.firstTokenLogProbThreshold) {
            isFirstTokenLogProbTooLow = true;
        }

        if (sampled.completed || currentTokens.size() >= static_cast<size_t>(kMaxLoopPositions) ||
            isFirstTokenLogProbTooLow) {
            const auto now = Clock::now();
            nonPredictionTime += seconds(predictionEnd, now);
            loopTime += seconds(stepStart, now);
            totalLoops += 1;
            break;
        }

        if (t >= promptLength - 1) {
            currentTokens.push_back(token);
            logProbs.push_back(tokenLogProb);
        }

        const auto cacheStart = Clock::now();
        if (!output->cache || !output->cache->keyCache || !output->cache->valueCache) {
            return fail(WhisperError::decodingLogitsFailed("Invalid model output"));
        }
        auto updated = updateKVCache(*inputs->keyCache, *output->cache->keyCache, *inputs->valueCache,
                                     *output->cache->valueCache, t);
        if (!updated) return fail(updated.error());
        keldrin::writeElement(*inputs->decoderKeyPaddingMask, t + 1, 0);
        keldrin::writeElement(*inputs->kvCacheUpdateMask, t, 0);
        keldrin::writeElement(*inputs->kvCacheUpdateMask, t + 1, 1);
        if (output->cache->alignmentWeights && inputs->alignmentWeights) {
            updateAlignmentWeights(*inputs->alignmentWeights, *output->cache->alignmentWeights, t);
            hasAlignment = true;
        }
        kvCachingTime += seconds(cacheStart, Clock::now());
        totalKVUpdates += 1;

        if (callback) {
            TranscriptionProgress progress;
            progress.timings.firstTokenTime = firstTokenTime;
            progress.timings.decodingLoop = loopTime + seconds(stepStart, Clock::now());
            progress.timings.decodingPredictions = predictionTime;
            progress.timings.decodingFiltering = filteringTime;
            progress.timings.decodingSampling = samplingTime;
            progress.timings.decodingKvCaching = kvCachingTime;
            progress.timings.decodingNonPrediction = nonPredictionTime + seconds(predictionEnd, Clock::now());
            progress.timings.totalDecodingLoops = totalLoops + 1;
            progress.timings.totalKVUpdateRuns = totalKVUpdates;
            std::vector<int> textTokens;
            if (options.skipSpecialTokens) {
                for (int id : currentTokens) {
                    if (id < special.specialTokenBegin) textTokens.push_back(id);
                }
            }
            progress.text = tok.decode(options.skipSpecialTokens ? textTokens : currentTokens);
            progress.tokens = currentTokens;
            double sum = 0;
            for (float value : logProbs) sum += value;
            progress.avgLogprob = static_cast<float>(sum / static_cast<double>(logProbs.size()));
            progress.compressionRatio = TextUtilities::compressionRatio(currentTokens);
            progress.windowId = 0;

            const bool pastPrompt = t >= promptLength - 1;
            auto report = [callback, progress = std::move(progress), actor, windowId, pastPrompt] {
                std::optional<bool> answer = callback(progress);
                if (answer && !*answer && pastPrompt) {
                    Logging::debug("Early stopping");
                    actor->setIfPresent(true, windowId);
                }
            };
            if (dispatcher) {
                dispatcher(std::move(report));
            } else {
                report();
            }
        }

        const auto stepEnd = Clock::now();
        nonPredictionTime += seconds(predictionEnd, stepEnd);
        loopTime += seconds(stepStart, stepEnd);
        totalLoops += 1;
        if (t == prefilledIndex) {
            Logging::debug("Found first token at:", currentDateDescription());
            firstTokenTime = TranscriptionTimings::currentAbsoluteTime();
        }
        if (actor->get(windowId)) break;
    }

    if (!stopFlag.release()) Logging::error("Early stop flag not found for window:", windowId.string());

    SamplingResult finished = sampler.finalize(currentTokens, logProbs);
    auto startIt = std::find(finished.tokens.begin(), finished.tokens.end(), special.startOfTranscriptToken);
    size_t startIndex =
        startIt == finished.tokens.end() ? 0 : static_cast<size_t>(startIt - finished.tokens.begin());
    auto endIt = std::find(finished.tokens.begin() +
                               static_cast<std::ptrdiff_t>(std::min(startIndex, finished.tokens.size())),
                           finished.tokens.end(), special.endToken);
    size_t endIndex = endIt == finished.tokens.end()
                          ? (finished.tokens.empty() ? 0 : finished.tokens.size() - 1)
                          : static_cast<size_t>(endIt - finished.tokens.begin());

    DecodingResult result;
    if (!finished.tokens.empty() && startIndex <= endIndex) {
        for (size_t i = startIndex; i <= endIndex; ++i) {
            const int id = finished.tokens[i];
            const float logProb = i < finished.logProbs.size() ? finished.logProbs[i] : 0.0f;
            result.tokens.push_back(id);
            result.tokenLogProbs.push_back({{id, logProb}});
        }
    }
    std::vector<float> keptLogProbs;
    for (const auto& entry : result.tokenLogProbs) keptLogProbs.push_back(entry.begin()->second);

    result.text = tok.decode(result.tokens);
    if (options.language) {
        result.language = *options.language;
        result.languageProbs = {{*options.language, 0.0f}};
    } else {
        const std::set<int>& languageTokens = tok.allLanguageTokens();
        for (size_t i = 0; i < result.tokens.size(); ++i) {
            if (languageTokens.count(result.tokens[i])) {
                result.language = trimmingSpecialTokenCharacters(tok.decode({result.tokens[i]}));
                result.languageProbs = {{result.language, keptLogProbs[i]}};
                break;
            }
        }
        if (result.language.empty()) {
            result.language = Constants::defaultLanguageCode;
            result.languageProbs = {{result.language, 0.0f}};
        }
    }
    double sum = 0;
    for (float value : keptLogProbs) sum += value;
    result.avgLogProb =
        keptLogProbs.empty() ? 0.0f : static_cast<float>(sum / static_cast<double>(keptLogProbs.size()));
    result.noSpeechProb = 0;
    auto* greedy = dynamic_cast<GreedyTokenSampler*>(&sampler);
    result.temperature = greedy ? keldrin::roundedTo(greedy->temperature, 3) : options.temperature;
    std::vector<int> textTokens;
    for (int id : result.tokens) {
        if (id < special.specialTokenBegin) textTokens.push_back(id);
    }
    result.compressionRatio = TextUtilities::compressionRatio(textTokens);
    result.cache = DecodingCache{inputs->keyCache, inputs->valueCache,
                                 hasAlignment ? inputs->alignmentWeights : nullptr};
    Logging::debug("Completed window:", result.text);

    TranscriptionTimings timings;
    timings.decodingLoop = loopTime;
    timings.decodingPredictions = predictionTime;
    timings.decodingFiltering = filteringTime;
    timings.decodingSampling = samplingTime;
    timings.decodingKvCaching = kvCachingTime;
    timings.decodingNonPrediction = nonPredictionTime;
    timings.totalDecodingLoops = totalLoops;
    timings.totalKVUpdateRuns = totalKVUpdates;
    timings.firstTokenTime = firstTokenTime;
    timings.inputAudioSeconds = 0.001;
    result.timings = timings;
    result.fallback = DecodingFallback::decide(options, isFirstTokenLogProbTooLow, result.noSpeechProb,
                                               result.compressionRatio, result.avgLogProb);
    return result;
}

Result<DecodingResult, Error> TextDecoder::detectLanguage(const ArrayPointer& encoderOutput,
                                                          const std::shared_ptr<DecodingInputs>& inputs,
                                                          TokenSampling& sampler, const DecodingOptions&,
                                                          float, std::stop_token stop) {
    auto currentTokenizer = tokenizer();
    if (!currentTokenizer) return fail(WhisperError::tokenizerUnavailable());
    std::optional<int> vocabulary = logitsSize();
    if (!vocabulary) return fail(WhisperError::modelsUnavailable("Failed to read logits size from model"));
    const WhisperTokenizer& tok = *currentTokenizer;
    const SpecialTokens& special = tok.specialTokens();

    std::vector<int> currentTokens = {special.startOfTranscriptToken};
    std::vector<float> logProbs = {0.0f};

    std::shared_ptr<LanguageLogitsFilter> filter;
    {
        std::lock_guard guard(mutex_);
        // Rebuilt when the model changed size since the filter was made.
        if (!languageLogitsFilter_ || languageLogitsFilter_->logitsDim() != *vocabulary) {
            languageLogitsFilter_ =
                std::make_shared<LanguageLogitsFilter>(tok.allLanguageTokens(), *vocabulary, 0);
        }
        filter = languageLogitsFilter_;
    }

    if (inputs) {
        keldrin::writeElement(*inputs->inputIds, 0, currentTokens.back());
        keldrin::writeElement(*inputs->cacheLength, 0, 0);
    }
    const auto start = Clock::now();
    Logging::debug("Detecting language...");
    if (!encoderOutput) return fail(WhisperError::prepareDecoderInputsFailed("Input must be MLMultiArray"));
    if (!inputs)
        return fail(WhisperError::prepareDecoderInputsFailed("DecodingInputsType must be DecodingInputs"));

    auto output = predictLogits({inputs->inputIds, inputs->cacheLength, inputs->keyCache, inputs->valueCache,
                                 inputs->kvCacheUpdateMask, encoderOutput, inputs->decoderKeyPaddingMask},
                                stop);
    if (!output) return fail(output.error());
    if (!output->logits) {
        Logging::error("Unable to decode logits");
        return fail(WhisperError::decodingLogitsFailed("Unable to decode logits from the model output"));
    }
    const double predictionTime = seconds(start, Clock::now());

    auto logits = keldrin::float32Copy(*output->logits);
    if (!logits) return fail(logits.error());
    filter->filterLogits(**logits, currentTokens);

    const auto samplingStart = Clock::now();
    SamplingResult sampled = sampler.update(currentTokens, **logits, logProbs);
    const double samplingTime = seconds(samplingStart, Clock::now());

    DecodingResult result;
    const std::set<int>& languageTokens = tok.allLanguageTokens();
    for (size_t i = 0; i < sampled.tokens.size(); ++i) {
        if (!languageTokens.count(sampled.tokens[i])) continue;
        std::string code = trimmingSpecialTokenCharacters(tok.decode({sampled.tokens[i]}));
        result.languageProbs[code] = i < sampled.logProbs.size() ? sampled.logProbs[i] : 0.0f;
    }
    std::string detected = sampled.tokens.empty()
                               ? std::string()
                               : trimmingSpecialTokenCharacters(tok.decode({sampled.tokens.back()}));
    if (Constants::languageCodes().count(detected)) {
        Logging::debug("Detected language:", detected);
    } else {
        Logging::error("Detected language", detected, "is not supported, defaulting to",
                       Constants::defaultLanguageCode);
        detected = Constants::defaultLanguageCode;
    }
    result.language = detected;
    TranscriptionTimings timings;
    timings.decodingPredictions = predictionTime;
    timings.decodingSampling = samplingTime;
    result.timings = timings;
    return result;
}

} // namespace talvora::murmant
