#include "Murmant/Core/TextDecoder.h"

#include "Murmant/Core/SuppressBlankFilter.h"
#include "Murmant/Core/SuppressTokensFilter.h"
#include "Murmant/Core/TimestampRulesFilter.h"
#include "Murmant/Core/WhisperError.h"
#include "WhisperTestSupport.h"

#include "KeldrinCore/Float16.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace talvora::murmant {
namespace {

using ::testing::Test;
using namespace murmant::testing;
namespace v = murmant::testing::vocab;

// Scripts that favour one token per call (by call index); later calls repeat the last entry.
ScriptedDecoderModel::Script favour(std::vector<int> tokens, float score = 20.0f) {
    return [tokens, score](int call, const ScriptedDecoderModel::Step&) {
        int token = tokens[std::min<size_t>(static_cast<size_t>(call), tokens.size() - 1)];
        return logitsVector({{token, score}});
    };
}

class TextDecoderTest : public Test {
protected:
    void SetUp() override { decoder.setTokenizer(tokenizer); }

    std::shared_ptr<ScriptedDecoderModel> useModel(ScriptedDecoderModel::Script script, int cacheLength = 32,
                                                   bool alignment = false) {
        auto model = std::make_shared<ScriptedDecoderModel>(std::move(script), 4, cacheLength, 6, alignment);
        decoder.setModel(model);
        return model;
    }

    std::shared_ptr<DecodingInputs>
    prepared(const std::optional<DecodingOptions>& options = DecodingOptions{}) {
        auto inputs = decoder.prepareDecoderInputs({v::kStartOfTranscript}).value();
        return decoder.prefillDecoderInputs(inputs, options).value();
    }

    static std::shared_ptr<MLMultiArray> encoderOutput() {
        return keldrin::makeMultiArray({1, 8, 1, 6}, MLMultiArrayDataType::Float16, 0.0f).value();
    }

    static DecodingOptions noThresholds() {
        DecodingOptions options;
        options.firstTokenLogProbThreshold.reset();
        options.logProbThreshold.reset();
        options.compressionRatioThreshold.reset();
        return options;
    }

    std::shared_ptr<WhisperTokenizerWrapper> tokenizer = makeTestTokenizer();
    TextDecoder decoder;
    GreedyTokenSampler sampler{0.0f, v::kEnd, DecodingOptions{}};
};

// ---- inputs ----

TEST_F(TextDecoderTest, PreparedInputsHaveTheModelsShapesAndStartAtPositionZero) {
    useModel(favour({v::kEnd}), 16);
    auto inputs = decoder.prepareDecoderInputs({v::kStartOfTranscript}).value();
    EXPECT_EQ(inputs->initialPrompt, std::vector<int>({v::kStartOfTranscript}));
    EXPECT_EQ(inputs->keyCache->shape(), (std::vector<std::int64_t>{1, 4, 1, 16}));
    EXPECT_EQ(inputs->keyCache->dataType(), MLMultiArrayDataType::Float16);
    EXPECT_EQ(inputs->alignmentWeights->shape(), (std::vector<std::int64_t>{16, 6}));
    std::vector<float> update = readAll(*inputs->kvCacheUpdateMask);
    std::vector<float> padding = readAll(*inputs->decoderKeyPaddingMask);
    EXPECT_EQ(update[0], 1);
    EXPECT_EQ(padding[0], 0);
    for (size_t i = 1; i < 16; ++i) {
        EXPECT_EQ(update[i], 0) << i;
        EXPECT_EQ(padding[i], -10000) << i;
    }
    EXPECT_EQ(readAll(*inputs->cacheLength)[0], 0);
    EXPECT_EQ(readAll(*inputs->inputIds)[0], 0);
}

TEST_F(TextDecoderTest, MissingOrMalformedDimensionsGiveTheirErrors) {
    struct Case {
        const char* name;
        std::function<void(MLModelDescription&)> damage;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no key cache", [](MLModelDescription& d) { d.inputs.erase(d.inputs.begin() + 2); },
         "Unable to determine kvCacheEmbedDim"},
        {"zero embed", [](MLModelDescription& d) { d.inputs[2].shape[1] = 0; },
         "Unable to determine kvCacheEmbedDim"},
        {"short key cache shape",
         [](MLModelDescription& d) {
             d.inputs[2].shape = {1, 4};
         },
         "Unable to determine kvCacheMaxSequenceLength"},
        {"unconstrained encoder output", [](MLModelDescription& d) { d.inputs[5].shape.clear(); },
         "Unable to determine encoderOutputDim"},
    };
    for (const auto& c : cases) {
        auto model = useModel(favour({v::kEnd}));
        c.damage(model->description());
        auto inputs = decoder.prepareDecoderInputs({v::kStartOfTranscript});
        ASSERT_FALSE(inputs.ok()) << c.name;
        EXPECT_EQ(inputs.error(), Error(WhisperError::prepareDecoderInputsFailed(c.message))) << c.name;
    }
}

TEST_F(TextDecoderTest, PrefillBuildsThePromptFromTheOptions) {
    useModel(favour({v::kEnd}));
    auto options = [](std::function<void(DecodingOptions&)> change) {
        DecodingOptions o;
        change(o);
        return o;
    };
    struct Case {
        const char* name;
        bool multilingual;
        std::optional<DecodingOptions> options;
        std::vector<int> prompt;
    };
    const std::vector<Case> cases = {
        {"no options", true, std::nullopt, {v::kStartOfTranscript}},
        {"defaults", true, DecodingOptions{}, {v::kStartOfTranscript, v::kEnglish, v::kTranscribe, v::T(0)}},
        {"german translate",
         true,
         options([](auto& o) {
             o.language = "de";
             o.task = DecodingTask::translate;
         }),
         {v::kStartOfTranscript, v::kGerman, v::kTranslate, v::T(0)}},
        {"unknown language",
         true,
         options([](auto& o) { o.language = "xx"; }),
         {v::kStartOfTranscript, v::kEnglish, v::kTranscribe, v::T(0)}},
        {"without timestamps",
         true,
         options([](auto& o) { o.withoutTimestamps = true; }),
         {v::kStartOfTranscript, v::kEnglish, v::kTranscribe, v::kNoTimestamps}},
        {"english-only model", false, DecodingOptions{}, {v::kStartOfTranscript, v::T(0)}},
        {"english-only without timestamps",
         false,
         options([](auto& o) { o.withoutTimestamps = true; }),
         {v::kStartOfTranscript, v::kNoTimestamps}},
        {"prefix",
         false,
         options([](auto& o) {
             o.prefixTokens = std::vector<int>{v::kHello, v::kEnd, -3, v::kWorld};
         }),
         {v::kStartOfTranscript, v::T(0), v::kHello, v::kWorld}},
    };
    for (const auto& c : cases) {
        decoder.setModelMultilingual(c.multilingual);
        EXPECT_EQ(prepared(c.options)->initialPrompt, c.prompt) << c.name;
    }
}

TEST_F(TextDecoderTest, PrefillKeepsTheLast111PreviousTextTokensWithoutSpecialOrInvalidIds) {
    useModel(favour({v::kEnd}));
    decoder.setModelMultilingual(false);
    std::vector<int> previous;
    for (int i = 0; i < 200; ++i) previous.push_back(i % 50);
    previous[150] = v::kEnd; // inside the last 111: dropped, not replaced by an earlier id
    previous[151] = -7;      // invalid: dropped
    previous[152] = v::T(3); // timestamp: dropped
    DecodingOptions options;
    options.promptTokens = previous;
    std::vector<int> expected = {v::kStartOfPrevious};
    for (int i = 89; i < 200; ++i) {
        if (i < 150 || i > 152) expected.push_back(i % 50);
    }
    expected.push_back(v::kStartOfTranscript);
    expected.push_back(v::T(0));
    EXPECT_EQ(prepared(options)->initialPrompt, expected);
}

TEST_F(TextDecoderTest, PrefillFailures) {
    useModel(favour({v::kEnd}));
    auto inputs = decoder.prepareDecoderInputs({v::kStartOfTranscript}).value();
    EXPECT_EQ(
        decoder.prefillDecoderInputs(nullptr, DecodingOptions{}).error(),
        Error(WhisperError::prepareDecoderInputsFailed("Unable to cast decoderInputs to DecodingInputs")));
    decoder.setTokenizer(nullptr);
    EXPECT_EQ(decoder.prefillDecoderInputs(inputs, DecodingOptions{}).error(),
              Error(WhisperError::tokenizerUnavailable()));
}

// ---- filters ----

TEST_F(TextDecoderTest, FilterChainFollowsTheOptionsInOrder) {
    auto own = std::make_shared<SuppressTokensFilter>(std::vector<int>{v::kWorld});
    decoder.setLogitsFilters({own});
    DecodingOptions options;
    options.suppressBlank = true;
    options.suppressTokens = {v::kEnd,
                              v::T(4)}; // only special ids: the filter stays, with nothing to suppress
    options.maxInitialTimestamp = 0.5f;
    auto filters = decoder.createLogitsFilters(options, 2, 4, *tokenizer);
    ASSERT_EQ(filters.size(), 4u);
    EXPECT_EQ(filters[0], own);
    EXPECT_NE(dynamic_cast<SuppressBlankFilter*>(filters[1].get()), nullptr);
    auto* suppress = dynamic_cast<SuppressTokensFilter*>(filters[2].get());
    ASSERT_NE(suppress, nullptr);
    EXPECT_TRUE(suppress->suppressTokens().empty());
    auto* timestamps = dynamic_cast<TimestampRulesFilter*>(filters[3].get());
    ASSERT_NE(timestamps, nullptr);
    EXPECT_EQ(timestamps->maxInitialTimestampIndex(), 25);

    options.withoutTimestamps = true;
    options.suppressBlank = false;
    options.suppressTokens.clear();
    filters = decoder.createLogitsFilters(options, 2, 4, *tokenizer);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0], own);
}

// ---- the token loop ----

TEST_F(TextDecoderTest, ForcesThePromptThenSamplesUntilTheEndToken) {
    // Predictions during the prompt are discarded; the step at the last prompt position yields "hello".
    auto model = useModel(favour({v::kWorld, v::kWorld, v::kWorld, v::kHello, v::kWorld, v::kEnd}));
    decoder.setModelMultilingual(true);
    auto inputs = prepared();
    auto result = decoder.decodeText(encoderOutput(), inputs, sampler, noThresholds()).value();

    EXPECT_EQ(result.tokens, std::vector<int>({v::kStartOfTranscript, v::kEnglish, v::kTranscribe, v::T(0),
                                               v::kHello, v::kWorld, v::kEnd}));
    std::vector<int> fed;
    std::vector<int> positions;
    for (const auto& step : model->steps()) {
        fed.push_back(step.inputId);
        positions.push_back(step.cacheLength);
    }
    EXPECT_EQ(fed, std::vector<int>(
                       {v::kStartOfTranscript, v::kEnglish, v::kTranscribe, v::T(0), v::kHello, v::kWorld}));
    EXPECT_EQ(positions, std::vector<int>({0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(result.tokenLogProbs.size(), result.tokens.size());
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(result.tokenLogProbs[i].at(result.tokens[i]), 0.0f);
    EXPECT_LT(result.tokenLogProbs[4].at(v::kHello), 0.0f);
    EXPECT_GT(result.tokenLogProbs[4].at(v::kHello), -0.01f);
    EXPECT_EQ(result.text, "<|startoftranscript|><|en|><|transcribe|><|0.00|> hello world<|endoftext|>");
    EXPECT_EQ(result.language, "en");
    EXPECT_EQ(result.noSpeechProb, 0.0f);
    EXPECT_FALSE(result.fallback.has_value());
    ASSERT_TRUE(result.timings);
    EXPECT_EQ(result.timings->totalDecodingLoops, 6);
    EXPECT_EQ(result.timings->totalKVUpdateRuns, 5);
    EXPECT_EQ(decoder.earlyStopActor()->count(), 0u);

    // The cache holds each step's entries at its position; the masks stand at the next position.
    ASSERT_TRUE(result.cache);
    EXPECT_EQ(result.cache->keyCache, inputs->keyCache);
    std::vector<float> keys = readAll(*inputs->keyCache);
    std::vector<float> values = readAll(*inputs->valueCache);
    for (int e = 0; e < 4; ++e) {
        for (int p = 0; p < 5; ++p) {
            EXPECT_EQ(keys[static_cast<size_t>(e * 32 + p)], p + 1);
            EXPECT_EQ(values[static_cast<size_t>(e * 32 + p)], -(p + 1));
        }
        EXPECT_EQ(keys[static_cast<size_t>(e * 32 + 5)], 0) << "the step that ended the loop writes nothing";
    }
    auto padding = model->paddingMasks();
    auto update = model->updateMasks();
    for (size_t step = 0; step < padding.size(); ++step) {
        for (size_t i = 0; i < 32; ++i) {
            EXPECT_EQ(padding[step][i], i <= step ? 0 : -10000) << step << "/" << i;
            EXPECT_EQ(update[step][i], i == step ? 1 : 0) << step << "/" << i;
        }
    }
    EXPECT_EQ(result.cache->alignmentWeights, nullptr);
    for (float weight : readAll(*inputs->alignmentWeights)) EXPECT_EQ(weight, 0);
}

TEST_F(TextDecoderTest, AModelTimestampAtTheLastPromptPositionReplacesThePromptTimestamp) {
    auto model = useModel(favour({v::kWorld, v::T(5), v::kHello, v::kEnd}));
    decoder.setModelMultilingual(false);
    auto inputs = prepared(); // [SOT, T0]
    auto result = decoder.decodeText(encoderOutput(), inputs, sampler, noThresholds()).value();
    EXPECT_EQ(model->steps()[1].inputId, v::T(0));
    EXPECT_EQ(result.tokens, std::vector<int>({v::kStartOfTranscript, v::T(0), v::T(5), v::kHello, v::kEnd}));

    // Now the prediction at position 0 is a timestamp: it replaces the prompt's T(0).
    auto second = useModel(favour({v::T(7), v::kHello, v::kEnd}));
    inputs = prepared();
    result = decoder.decodeText(encoderOutput(), inputs, sampler, noThresholds()).value();
    EXPECT_EQ(second->steps()[1].inputId, v::T(7));
    EXPECT_EQ(result.tokens, std::vector<int>({v::kStartOfTranscript, v::T(7), v::kHello, v::kEnd}));
}

TEST_F(TextDecoderTest, TheLoopStopsAtTheSampleLengthAndBeforeTheCacheEnds) {
    struct Case {
        int sampleLength;
        int cacheLength;
        size_t steps;
    };
    for (const auto& c :
         std::vector<Case>{{10, 32, 10}, {224, 32, 31}, {500, 300, 223}, {0, 32, 0}, {-5, 32, 0}}) {
        auto model = useModel(favour({v::kHello}), c.cacheLength);
        decoder.setModelMultilingual(false);
        auto inputs = decoder.prepareDecoderInputs({v::kStartOfTranscript}).value();
        DecodingOptions options = noThresholds();
        options.sampleLength = c.sampleLength;
        options.withoutTimestamps = true;
        auto result = decoder.decodeText(encoderOutput(), inputs, sampler, options);
        ASSERT_TRUE(result.ok()) << c.sampleLength;
        EXPECT_EQ(model->steps().size(), c.steps) << c.sampleLength << " / " << c.cacheLength;
        EXPECT_EQ(result->tokens.back(), v::kEnd);
    }
}

TEST_F(TextDecoderTest, ATooUnlikelyFirstTokenStopsTheWindowAndAsksForAFallback) {
    auto model = useModel([](int, const auto&) { return logitsVector(); }); // uniform: log(1/162) < -1.5
    decoder.setModelMultilingual(false);
    auto inputs = decoder.prepareDecoderInputs({v::kStartOfTranscript}).value();
    DecodingOptions options;
    options.withoutTimestamps = true;
    auto result = decoder.decodeText(encoderOutput(), inputs, sampler, options).value();
    EXPECT_EQ(model->steps().size(), 1u);
    EXPECT_EQ(result.tokens, std::vector<int>({v::kStartOfTranscript, v::kEnd}));
    ASSERT_TRUE(result.fallback);
    EXPECT_EQ(*result.fallback, (DecodingFallback{true, "firstTokenLogProbThreshold"}));
    EXPECT_EQ(result.timings->totalDecodingLoops, 1);
    EXPECT_EQ(result.timings->totalKVUpdateRuns, 0);
}

TEST_F(TextDecoderTest, TheFirstTokenTestJudgesTheFirstKeptTokenNotTheGuessesDuringThePrompt) {
    // The model guesses while the prompt is fed (after the previous text, after the start tokens); those
    // guesses are overridden by the prompt. Only the first kept token may ask for a fallback.
    struct Case {
        const char* name;
        std::optional<std::vector<int>> previousText;
        bool confidentDuringPrompt;
        bool confidentFirstText;
        bool flagged;
    };
    const std::vector<Case> cases = {
        {"no previous text, unsure guesses after the start tokens", std::nullopt, false, true, false},
        {"previous text, confident guesses", std::vector<int>{v::kWorld, v::kComma}, true, true, false},
        {"previous text, unsure guesses", std::vector<int>{v::kWorld, v::kComma}, false, true, false},
        {"previous text, unsure first text token", std::vector<int>{v::kWorld, v::kComma}, true, false, true},
        {"no previous text, unsure first text token", std::nullopt, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        decoder.setModelMultilingual(true);
        DecodingOptions options; // the default thresholds, first-token test included
        options.withoutTimestamps = true;
        options.promptTokens = c.previousText;
        // Built before the model is scripted, so the script knows where the prompt ends.
        useModel(favour({v::kEnd}));
        auto inputs = prepared(options);
        const int lastPromptPosition = static_cast<int>(inputs->initialPrompt.size()) - 1;
        ASSERT_EQ(lastPromptPosition, c.previousText ? 6 : 3);
        auto model = useModel([c, lastPromptPosition](int, const ScriptedDecoderModel::Step& step) {
            if (step.cacheLength < lastPromptPosition)
                return c.confidentDuringPrompt ? logitsVector({{v::kPeriod, 20.0f}}) : logitsVector();
            if (step.cacheLength == lastPromptPosition)
                return c.confidentFirstText ? logitsVector({{v::kHello, 20.0f}}) : logitsVector();
            return logitsVector({{step.cacheLength == lastPromptPosition + 1 ? v::kWorld : v::kEnd, 20.0f}});
        });

        auto result = decoder.decodeText(encoderOutput(), inputs, sampler, options).value();
        if (c.flagged) {
            EXPECT_EQ(model->steps().size(), static_cast<size_t>(lastPromptPosition + 1));
            ASSERT_TRUE(result.fallback);
            EXPECT_EQ(*result.fallback, (DecodingFallback{true, "firstTokenLogProbThreshold"}));
            EXPECT_EQ(result.tokens.back(), v::kEnd);
            EXPECT_EQ(result.text.find("hello"), std::string::npos);
        } else {
            EXPECT_FALSE(result.fallback.has_value());
            EXPECT_THAT(result.text, ::testing::EndsWith("<|notimestamps|> hello world<|endoftext|>"));
        }
    }
}

TEST_F(TextDecoderTest, EndAtTheFirstSampledPositionKeepsOnlyTheFinalizedEndToken) {
    useModel(favour({v::kEnd}));
    decoder.setModelMultilingual(false);
    auto inputs = prepared();
    DecodingOptions options = noThresholds();
    options.noSpeechThreshold = -0.5f; // the loop's no-speech probability is 0, above this
    auto result = decoder.decodeText(encoderOutput(), inputs, sampler, options).value();
    EXPECT_EQ(result.tokens, std::vector<int>({v::kStartOfTranscript, v::T(0), v::kEnd}));
    EXPECT_EQ(result.tokenLogProbs.back().at(v::kEnd), 0.0f);
    EXPECT_EQ(result.avgLogProb, 0.0f);
    EXPECT_EQ(*result.fallback, (DecodingFallback{false, "silence"}));
}

TEST_F(TextDecoderTest, HalfPrecisionLogitsAreFilteredOnAFloatCopy) {
    // The model's favourite token is suppressed; the runner-up must win, not garbage read from half bits.
    useModel([](int, const auto&) { return logitsVector({{v::kHello, 12.0f}, {v::kWorld, 10.0f}}, -5.0f); });
    decoder.setModelMultilingual(false);
    auto inputs = decoder.prepareDecoderInputs({v::kStartOfTranscript}).value();
    DecodingOptions options = noThresholds();
    options.withoutTimestamps = true;
    options.suppressTokens = {v::kHello, -1, 100000};
    options.sampleLength = 2;
    auto result = decoder.decodeText(encoderOutput(), inputs, sampler, options).value();
    EXPECT_EQ(result.tokens, std::vector<int>({v::kStartOfTranscript, v::kWorld, v::kWorld, v::kEnd}));
}

TEST_F(TextDecoderTest, ProgressCallbackCanStopTheWindowOnlyAfterThePrompt) {
    struct Case {
        const char* name;
        std::function<std::optional<bool>(const TranscriptionProgress&)> answer;
        size_t tokens;
    };
    // Prompt of 2 ([SOT, T0]); the model would say "hello" forever and the sample length allows 8 steps.
    const std::vector<Case> cases = {
        {"always true", [](const auto&) { return std::optional<bool>(true); }, 2 + 7 + 1},
        {"no answer", [](const auto&) { return std::optional<bool>(); }, 2 + 7 + 1},
        {"false during the prompt only",
         [](const TranscriptionProgress& p) { return std::optional<bool>(p.tokens.size() > 2); }, 2 + 7 + 1},
        {"false from the first sampled token", [](const auto&) { return std::optional<bool>(false); },
         2 + 1 + 1},
        {"false after three tokens",
         [](const TranscriptionProgress& p) { return std::optional<bool>(p.tokens.size() < 5); }, 5 + 1},
    };
    for (const auto& c : cases) {
        useModel(favour({v::kHello}));
        decoder.setModelMultilingual(false);
        auto inputs = prepared();
        DecodingOptions options = noThresholds();
        options.sampleLength = 8;
        int calls = 0;
        auto result = decoder.decodeText(encoderOutput(), inputs, sampler, options,
                                         [&](const TranscriptionProgress& p) {
                                             ++calls;
                                             EXPECT_EQ(p.windowId, 0);
                                             EXPECT_FALSE(p.temperature.has_value());
                                             return c.answer(p);
                                         });
        ASSERT_TRUE(result.ok()) << c.name;
        EXPECT_EQ(result->tokens.size(), c.tokens) << c.name;
        EXPECT_GT(calls, 0) << c.name;
        EXPECT_EQ(decoder.earlyStopActor()->count(), 0u) << c.name;
    }
}

TEST_F(TextDecoderTest, ProgressReportsTheTextSoFarWithOrWithoutSpecialTokens) {
    useModel(favour({v::kHello, v::kHello, v::kEnd}));
    decoder.setModelMultilingual(false);
    DecodingOptions options = noThresholds();
    options.skipSpecialTokens = true;
    std::vector<std::string> texts;
    std::vector<float> averages;
    auto result = decoder.decodeText(encoderOutput(), prepared(), sampler, options,
                                     [&](const TranscriptionProgress& p) {
                                         texts.push_back(p.text);
                                         averages.push_back(*p.avgLogprob);
                                         EXPECT_TRUE(p.compressionRatio.has_value());
                                         return std::optional<bool>();
                                     });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(texts, std::vector<std::string>({"", " hello"}));
    EXPECT_EQ(averages[0], 0.0f);
    EXPECT_EQ(result->text, "<|startoftranscript|><|0.00|> hello<|endoftext|>");
}

TEST_F(TextDecoderTest, AQueuedProgressAnswerArrivingAfterTheWindowChangesNothing) {
    useModel(favour({v::kHello, v::kHello, v::kEnd}));
    decoder.setModelMultilingual(false);
    std::vector<std::function<void()>> queued;
    decoder.setProgressDispatcher([&](std::function<void()> task) { queued.push_back(std::move(task)); });
    auto result = decoder.decodeText(encoderOutput(), prepared(), sampler, noThresholds(),
                                     [](const auto&) { return std::optional<bool>(false); });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->tokens, std::vector<int>({v::kStartOfTranscript, v::T(0), v::kHello, v::kEnd}));
    ASSERT_FALSE(queued.empty());
    for (auto& task : queued) task();
    EXPECT_EQ(decoder.earlyStopActor()->count(), 0u);
}

TEST_F(TextDecoderTest, AlignmentWeightsGoToTheRowOfThePredictedToken) {
    useModel(favour({v::kHello, v::kWorld, v::kHello, v::kEnd}), 32, true);
    decoder.setModelMultilingual(false);
    auto inputs = prepared();
    auto result = decoder.decodeText(encoderOutput(), inputs, sampler, noThresholds()).value();
    ASSERT_TRUE(result.cache);
    EXPECT_EQ(result.cache->alignmentWeights, inputs->alignmentWeights);
    std::vector<float> weights = readAll(*inputs->alignmentWeights);
    auto row = [&](int r) {
        return std::vector<float>(weights.begin() + r * 6, weights.begin() + r * 6 + 6);
    };
    EXPECT_EQ(row(0), std::vector<float>(6, 0.0f));
    EXPECT_EQ(row(1), std::vector<float>({1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(row(2), std::vector<float>({0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(row(3), std::vector<float>({0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(row(4), std::vector<float>(6, 0.0f));
}

TEST_F(TextDecoderTest, RecordsTheSamplersTemperatureRoundedToThreeDecimals) {
    useModel(favour({v::kEnd}));
    decoder.setModelMultilingual(false);
    GreedyTokenSampler warm(0.2000004f, v::kEnd, DecodingOptions{}, seededUniformRandomSource(1));
    warm.decodingOptions.topK = 1;
    auto result = decoder.decodeText(encoderOutput(), prepared(), warm, noThresholds()).value();
    EXPECT_EQ(result.temperature, 0.2f);
}

TEST_F(TextDecoderTest, FailuresOfTheLoop) {
    decoder.setModelMultilingual(false);
    auto inputs = [&] { return decoder.prepareDecoderInputs({v::kStartOfTranscript}).value(); };

    useModel(favour({v::kEnd}));
    auto good = inputs();
    EXPECT_EQ(decoder.decodeText(encoderOutput(), nullptr, sampler, {}).error(),
              Error(WhisperError::prepareDecoderInputsFailed("DecodingInputsType must be DecodingInputs")));
    EXPECT_EQ(decoder.decodeText(nullptr, good, sampler, {}).error(),
              Error(WhisperError::prepareDecoderInputsFailed("Input must be MLMultiArray")));
    good->initialPrompt = {v::kStartOfTranscript, 9999};
    EXPECT_EQ(decoder.decodeText(encoderOutput(), good, sampler, {}).error(),
              Error(WhisperError::prepareDecoderInputsFailed("Prompt token 9999 is outside the vocabulary")));

    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(decoder.decodeText(encoderOutput(), inputs(), sampler, {}, {}, stop.get_token())
                    .error()
                    .isCancellation());
    EXPECT_EQ(decoder.earlyStopActor()->count(), 0u) << "a failed window leaves no stop flag behind";

    auto held = inputs();
    decoder.unloadModel();
    EXPECT_EQ(decoder.decodeText(encoderOutput(), held, sampler, {}).error(),
              Error(WhisperError::decodingLogitsFailed("Unable to decode logits")));

    decoder.setTokenizer(nullptr);
    EXPECT_EQ(decoder.decodeText(encoderOutput(), held, sampler, {}).error(),
              Error(WhisperError::tokenizerUnavailable()));
}

// ---- language detection ----

TEST_F(TextDecoderTest, DetectsTheLanguageAmongLanguageTokensOnly) {
    // "hello" scores highest overall, German highest among the languages.
    auto model = useModel([](int, const auto&) {
        return logitsVector(
            {{v::kHello, 30.0f}, {v::kGerman, 5.0f}, {v::kFrench, 4.0f}, {v::kEnglish, 1.0f}});
    });
    auto inputs = decoder.prepareDecoderInputs({v::kStartOfTranscript}).value();
    keldrin::writeElement(*inputs->cacheLength, 0, 7);
    auto result = decoder.detectLanguage(encoderOutput(), inputs, sampler, {}, 0.7f).value();
    EXPECT_EQ(result.language, "de");
    ASSERT_EQ(result.languageProbs.size(), 1u);
    const double expected = 5.0 - std::log(std::exp(5.0) + std::exp(4.0) + std::exp(1.0));
    EXPECT_NEAR(result.languageProbs.at("de"), expected, 1e-3);
    EXPECT_TRUE(result.tokens.empty());
    EXPECT_TRUE(result.text.empty());
    EXPECT_FALSE(result.cache.has_value());
    EXPECT_EQ(model->steps().size(), 1u);
    EXPECT_EQ(readAll(*inputs->inputIds)[0], v::kStartOfTranscript);
    EXPECT_EQ(readAll(*inputs->cacheLength)[0], 0);
}

// A tokenizer that counts a language token whose code we do not support among its language tokens.
class ExtraLanguageTokenizer : public WhisperTokenizerWrapper {
public:
    ExtraLanguageTokenizer() : WhisperTokenizerWrapper(std::make_shared<TestTokenizer>(), std::nullopt) {
        languages_ = WhisperTokenizerWrapper::allLanguageTokens();
        languages_.insert(v::kKlingon);
    }
    const std::set<int>& allLanguageTokens() const override { return languages_; }

private:
    std::set<int> languages_;
};

TEST_F(TextDecoderTest, AnUnsupportedDetectedLanguageBecomesEnglish) {
    decoder.setTokenizer(std::make_shared<ExtraLanguageTokenizer>());
    useModel([](int, const auto&) { return logitsVector({{v::kKlingon, 9.0f}}); });
    auto result = decoder.detectLanguage(encoderOutput(), prepared(), sampler, {}, 0).value();
    EXPECT_EQ(result.language, "en");
    EXPECT_EQ(result.languageProbs.count("tlh"), 1u);
}

TEST_F(TextDecoderTest, LanguageFilterIsRebuiltForTheNextModel) {
    useModel([](int, const auto&) { return logitsVector({{v::kFrench, 9.0f}}); });
    auto inputs = prepared();
    ASSERT_TRUE(decoder.detectLanguage(encoderOutput(), inputs, sampler, {}, 0).ok());
    ASSERT_NE(decoder.languageLogitsFilter(), nullptr);
    EXPECT_EQ(decoder.languageLogitsFilter()->logitsDim(), v::kSize);

    decoder.unloadModel();
    EXPECT_EQ(decoder.languageLogitsFilter(), nullptr);
    EXPECT_FALSE(decoder.logitsSize().has_value());
    EXPECT_FALSE(decoder.kvCacheEmbedDim().has_value());
    EXPECT_EQ(decoder.detectLanguage(encoderOutput(), inputs, sampler, {}, 0).error(),
              Error(WhisperError::modelsUnavailable("Failed to read logits size from model")));

    auto larger = std::make_shared<ScriptedDecoderModel>(
        [](int, const auto&) {
            return logitsVector({{v::kFrench, 9.0f}}, 0.0f, 200);
        },
        4, 32, 6, false, 200);
    decoder.setModel(larger);
    auto result = decoder.detectLanguage(encoderOutput(), inputs, sampler, {}, 0).value();
    EXPECT_EQ(result.language, "fr");
    EXPECT_EQ(decoder.languageLogitsFilter()->logitsDim(), 200);
}

} // namespace
} // namespace talvora::murmant
