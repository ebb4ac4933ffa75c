#pragma once

#include "Murmant/Core/DecodingInputs.h"
#include "Murmant/Core/DecodingOptions.h"
#include "Murmant/Core/DecodingResult.h"
#include "Murmant/Core/LanguageLogitsFilter.h"
#include "Murmant/Core/LogitsFiltering.h"
#include "Murmant/Core/TokenSampler.h"
#include "Murmant/Core/TranscriptionProgress.h"
#include "Murmant/Core/WhisperMLModel.h"
#include "Murmant/Core/WhisperTokenizer.h"

#include "KeldrinCore/EarlyStopActor.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace talvora::murmant {

// The seven decoder model inputs of one step.
struct TextDecoderMLMultiArrayInputType {
    ArrayPointer inputIds;
    ArrayPointer cacheLength;
    ArrayPointer keyCache;
    ArrayPointer valueCache;
    ArrayPointer kvCacheUpdateMask;
    ArrayPointer encoderOutputEmbeds;
    ArrayPointer decoderKeyPaddingMask;
};

// What one decoder step returns: the next token's logits and this step's cache entries.
struct TextDecoderMLMultiArrayOutputType {
    ArrayPointer logits;
    std::optional<DecodingCache> cache;
};

// Runs a task that calls the progress callback. The default runs it at once on the decoding thread; a
// caller may hand the calls to a worker so that the loop never waits for them.
using ProgressDispatcher = std::function<void(std::function<void()>)>;

using LogitsFilterList = std::vector<std::shared_ptr<LogitsFiltering>>;

// The interface of a decoder runner. Operations that the Parts call asynchronous are synchronous here and
// take a stop token; a stop request makes them fail with the cancellation error.
class TextDecoding {
public:
    virtual ~TextDecoding() = default;

    virtual std::shared_ptr<const WhisperTokenizer> tokenizer() const = 0;
    virtual void setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer) = 0;
    virtual bool isModelMultilingual() const = 0;
    virtual void setModelMultilingual(bool multilingual) = 0;
    virtual bool supportsWordTimestamps() const = 0;
    virtual std::optional<int> logitsSize() const = 0;
    virtual LogitsFilterList logitsFilters() const = 0;
    virtual void setLogitsFilters(LogitsFilterList filters) = 0;
    virtual std::optional<int> kvCacheEmbedDim() const = 0;
    virtual std::optional<int> kvCacheMaxSequenceLength() const = 0;
    virtual std::optional<int> windowSize() const = 0;
    virtual std::optional<int> embedSize() const = 0;

    // One model step. Without a model the output has neither logits nor cache.
    virtual Result<TextDecoderMLMultiArrayOutputType, Error>
    predictLogits(const TextDecoderMLMultiArrayInputType& input, std::stop_token stop = {}) = 0;

    // Fresh inputs sized from the model's "key_cache" (E, S) and "encoder_output_embeds" (W) descriptions.
    virtual Result<std::shared_ptr<DecodingInputs>, Error>
    prepareDecoderInputs(const std::vector<int>& prompt);
    // Chooses the tokens forced before sampling (previous text, start of transcript, language, task,
    // timestamp mode, prefix) and stores them as the inputs' initialPrompt; returns the same inputs.
    virtual Result<std::shared_ptr<DecodingInputs>, Error>
    prefillDecoderInputs(const std::shared_ptr<DecodingInputs>& inputs,
                         const std::optional<DecodingOptions>& options);

    // Decodes one window (the token loop).
    virtual Result<DecodingResult, Error> decodeText(const ArrayPointer& encoderOutput,
                                                     const std::shared_ptr<DecodingInputs>& inputs,
                                                     TokenSampling& sampler, const DecodingOptions& options,
                                                     TranscriptionCallback callback = {},
                                                     std::stop_token stop = {}) = 0;
    // Finds the spoken language of one window with a single step restricted to language tokens.
    virtual Result<DecodingResult, Error> detectLanguage(const ArrayPointer& encoderOutput,
                                                         const std::shared_ptr<DecodingInputs>& inputs,
                                                         TokenSampling& sampler,
                                                         const DecodingOptions& options, float temperature,
                                                         std::stop_token stop = {}) = 0;

    // Writes one step's key and value entries at position insertAtIndex; refuses slices that do not
    // match the caches (an invalid model output).
    static Result<void, Error> updateKVCache(MLMultiArray& keyTensor, const MLMultiArray& keySlice,
                                             MLMultiArray& valueTensor, const MLMultiArray& valueSlice,
                                             int insertAtIndex);
    // Writes one step's alignment weights into row insertAtIndex + 1 (the row of the token that the step
    // predicts); a row beyond the array is not written.
    static void updateAlignmentWeights(MLMultiArray& alignmentTensor, const MLMultiArray& alignmentSlice,
                                       int insertAtIndex);
};

// Drives the variant's "TextDecoder" model.
class TextDecoder : public TextDecoding, public WhisperMLModel {
public:
    TextDecoder();

    std::shared_ptr<const WhisperTokenizer> tokenizer() const override;
    void setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer) override;
    bool isModelMultilingual() const override;
    void setModelMultilingual(bool multilingual) override;
    bool supportsWordTimestamps() const override;
    std::optional<int> logitsSize() const override;
    LogitsFilterList logitsFilters() const override;
    void setLogitsFilters(LogitsFilterList filters) override;
    std::optional<int> kvCacheEmbedDim() const override;
    std::optional<int> kvCacheMaxSequenceLength() const override;
    std::optional<int> windowSize() const override;
    std::optional<int> embedSize() const override;

    Result<TextDecoderMLMultiArrayOutputType, Error>
    predictLogits(const TextDecoderMLMultiArrayInputType& input, std::stop_token stop = {}) override;
    Result<DecodingResult, Error> decodeText(const ArrayPointer& encoderOutput,
                                             const std::shared_ptr<DecodingInputs>& inputs,
                                             TokenSampling& sampler, const DecodingOptions& options,
                                             TranscriptionCallback callback = {},
                                             std::stop_token stop = {}) override;
    Result<DecodingResult, Error> detectLanguage(const ArrayPointer& encoderOutput,
                                                 const std::shared_ptr<DecodingInputs>& inputs,
                                                 TokenSampling& sampler, const DecodingOptions& options,
                                                 float temperature, std::stop_token stop = {}) override;

    // Clears the model and the cached language filter.
    void unloadModel() override;

    // The decoder's own filters, then blank suppression, token suppression and the timestamp rules as the
    // options ask.
    LogitsFilterList createLogitsFilters(const DecodingOptions& options, int prefilledIndex,
                                         int initialPromptIndex, const WhisperTokenizer& tokenizer) const;
    // Debug lines with the first cache positions of the inputs.
    void debugCaches(const DecodingInputs& inputs, int tokenIndex, int prefillSize) const;

    void setProgressDispatcher(ProgressDispatcher dispatcher);
    const std::shared_ptr<keldrin::EarlyStopActor>& earlyStopActor() const { return earlyStopActor_; }
    // The language filter kept since the last unload (tests).
    std::shared_ptr<LanguageLogitsFilter> languageLogitsFilter() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const WhisperTokenizer> tokenizer_;
    bool isModelMultilingual_ = false;
    LogitsFilterList logitsFilters_;
    std::shared_ptr<keldrin::EarlyStopActor> earlyStopActor_;
    std::shared_ptr<LanguageLogitsFilter> languageLogitsFilter_;
    ProgressDispatcher progressDispatcher_;
};

} // namespace talvora::murmant
