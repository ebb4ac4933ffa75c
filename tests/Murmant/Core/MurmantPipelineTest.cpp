#include "Murmant/Core/Murmant.h"

#include "Murmant/Core/Audio/EnergyVAD.h"
#include "Murmant/Core/Constants.h"
#include "Murmant/Core/WhisperError.h"

#include "Murmant/Core/PipelineTestSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

// The pipeline on a tiny random model (structure: states, timings, windows, files, language), and on
// scripted stages (batches, chunks and callbacks, where exact outcomes matter).

namespace talvora::murmant {
namespace {

using keldrin::Logging;
using keldrin::ModelState;
using testing::decodingResult;
using testing::PassThroughEncoder;
using testing::PassThroughFeatureExtractor;
using testing::ScriptedSeeker;
using testing::ScriptedTextDecoder;
using testing::TestMurmant;

std::vector<float> speech(double seconds, int rate = 16000) {
    return testing::sine(rate, 220, seconds, 0.3f);
}

// Options that keep decoding on random weights short: one attempt, a few tokens.
DecodingOptions quickOptions() {
    DecodingOptions options;
    options.temperatureFallbackCount = 0;
    options.sampleLength = 12;
    return options;
}

class MurmantModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new talvora::testing::TempDir();
        testing::writeTinyVariant(dir_->path() / "variant");
        testing::writeTinyVariant(dir_->path() / "english", 51864);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::filesystem::path variantFolder() { return dir_->path() / "variant"; }
    static std::filesystem::path englishFolder() { return dir_->path() / "english"; }

    MurmantConfig config(const std::filesystem::path& folder) const {
        MurmantConfig c;
        c.modelFolder = folder.string();
        c.download = false;
        return c;
    }
    std::shared_ptr<TestMurmant> loaded() {
        auto pipeline = TestMurmant::create(config(variantFolder()));
        if (!pipeline) ADD_FAILURE() << pipeline.error().message;
        return pipeline ? pipeline.value() : nullptr;
    }
    talvora::testing::TempDir scratch;

private:
    static talvora::testing::TempDir* dir_;
};

talvora::testing::TempDir* MurmantModelTest::dir_ = nullptr;

struct StateLog {
    std::mutex mutex;
    std::vector<std::pair<std::optional<ModelState>, ModelState>> changes;
    ModelStateCallback callback() {
        return [this](std::optional<ModelState> from, ModelState to) {
            std::lock_guard guard(mutex);
            changes.emplace_back(from, to);
        };
    }
};

// ---- Set-up and model lifecycle ----

TEST_F(MurmantModelTest, AModelFolderIsLoadedWithTheTokenizerOfTheDetectedVariant) {
    auto pipeline = loaded();
    ASSERT_TRUE(pipeline);
    EXPECT_EQ(pipeline->modelState(), ModelState::loaded);
    EXPECT_EQ(pipeline->modelFolder(), variantFolder());
    ASSERT_TRUE(pipeline->tokenizer());
    EXPECT_EQ(pipeline->textDecoder()->tokenizer(), pipeline->tokenizer());
    // Vocabulary 51865 with an encoder width that no real size has: multilingual, taken as base.
    EXPECT_EQ(pipeline->modelVariant(), ModelVariant::base);
    EXPECT_TRUE(pipeline->textDecoder()->isModelMultilingual());
    EXPECT_EQ(pipeline->tokenizerLoads, 1);
    EXPECT_EQ(pipeline->searchPathsSeen,
              (std::vector<std::filesystem::path>{variantFolder(),
                                                  variantFolder() / "models" / "openai" / "whisper-base"}));
    const TranscriptionTimings timings = pipeline->currentTimings();
    EXPECT_GT(timings.encoderLoadTime, 0);
    EXPECT_GT(timings.decoderLoadTime, 0);
    EXPECT_GE(timings.modelLoading, timings.encoderLoadTime + timings.decoderLoadTime);
    EXPECT_EQ(timings.prewarmLoadTime, 0);
}

TEST_F(MurmantModelTest, PrewarmThenLoadFillsBothTimesAndEndsLoaded) {
    MurmantConfig c = config(variantFolder());
    c.prewarm = true;
    c.load = true;
    auto pipeline = TestMurmant::create(c);
    ASSERT_TRUE(pipeline) << pipeline.error().message;
    const TranscriptionTimings timings = pipeline.value()->currentTimings();
    EXPECT_EQ(pipeline.value()->modelState(), ModelState::loaded);
    EXPECT_GT(timings.encoderSpecializationTime, 0);
    EXPECT_GT(timings.decoderSpecializationTime, 0);
    EXPECT_GT(timings.encoderLoadTime, 0);
    EXPECT_GT(timings.prewarmLoadTime, 0);
    EXPECT_GT(timings.modelLoading, timings.prewarmLoadTime);
}

TEST_F(MurmantModelTest, LoadFalseOnlyRecordsTheFolderAndNothingWithoutOne) {
    MurmantConfig c = config(variantFolder());
    c.load = false;
    auto recorded = TestMurmant::create(c);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded.value()->modelState(), ModelState::unloaded);
    EXPECT_EQ(recorded.value()->modelFolder(), variantFolder());
    EXPECT_FALSE(recorded.value()->tokenizer());

    MurmantConfig none;
    none.download = false;
    none.downloadBase = scratch.path();
    auto empty = TestMurmant::create(none);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty.value()->modelFolder());
    EXPECT_EQ(empty.value()->modelState(), ModelState::unloaded);
    // The tokenizer folder falls back to the download base.
    EXPECT_EQ(empty.value()->tokenizerFolder(), scratch.path());
    auto result = empty.value()->transcribe(speech(1.0));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error(WhisperError::modelsUnavailable("Model folder is not set.")));
}

TEST_F(MurmantModelTest, AMissingModelFailsBeforeAnyModelIsLoaded) {
    const auto folder = scratch.path() / "partial";
    std::filesystem::create_directories(folder);
    for (const char* name : {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc"})
        std::filesystem::copy(variantFolder() / name, folder / name,
                              std::filesystem::copy_options::recursive);
    auto pipeline = std::make_shared<TestMurmant>(config(folder));
    StateLog log;
    pipeline->setModelStateCallback(log.callback());
    auto ready = pipeline->setup(config(folder));
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error(), Error(WhisperError::modelsUnavailable(
                                 "Model file not found at " + (folder / "TextDecoder.mlmodelc").string())));
    EXPECT_EQ(pipeline->modelState(), ModelState::loading);
    ASSERT_EQ(log.changes.size(), 1u);
    EXPECT_EQ(log.changes[0].second, ModelState::loading);
    EXPECT_FALSE(std::dynamic_pointer_cast<WhisperMLModel>(pipeline->featureExtractor())->model());
}

TEST_F(MurmantModelTest, ADamagedModelIsAnErrorNotACrash) {
    const auto folder = scratch.path() / "damaged";
    std::filesystem::copy(variantFolder(), folder, std::filesystem::copy_options::recursive);
    talvora::testing::writeFile(folder / "TextDecoder.mlmodelc" / "weights.safetensors", "not weights");
    auto pipeline = TestMurmant::create(config(folder));
    ASSERT_FALSE(pipeline);
    EXPECT_EQ(pipeline.error().domain, MLModelError::kDomain);
    EXPECT_FALSE(pipeline.error().message.empty());
}

TEST_F(MurmantModelTest, LogLevelFollowsVerbose) {
    Logging::updateLogLevel(Logging::LogLevel::debug);
    MurmantConfig c = config(variantFolder());
    c.load = false;
    c.logLevel = Logging::LogLevel::error;
    ASSERT_TRUE(TestMurmant::create(c));
    EXPECT_EQ(Logging::shared().logLevel(), Logging::LogLevel::none);
    c.verbose = true;
    ASSERT_TRUE(TestMurmant::create(c));
    EXPECT_EQ(Logging::shared().logLevel(), Logging::LogLevel::error);
    Logging::updateLogLevel(Logging::LogLevel::none);
}

TEST_F(MurmantModelTest, UnloadedModelsAreLoadedAgainForTheNextTranscriptionWithTheSameTokenizer) {
    auto pipeline = loaded();
    ASSERT_TRUE(pipeline);
    StateLog log;
    pipeline->setModelStateCallback(log.callback());
    auto tokenizer = pipeline->tokenizer();
    pipeline->unloadModels();
    EXPECT_FALSE(std::dynamic_pointer_cast<WhisperMLModel>(pipeline->audioEncoder())->model());
    EXPECT_EQ(pipeline->tokenizer(), tokenizer);
    auto result = pipeline->transcribe(speech(1.0), quickOptions());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(pipeline->tokenizerLoads, 1);
    using Change = std::pair<std::optional<ModelState>, ModelState>;
    EXPECT_EQ(log.changes, (std::vector<Change>{{ModelState::loaded, ModelState::unloading},
                                                {ModelState::unloading, ModelState::unloaded},
                                                {ModelState::unloaded, ModelState::loading},
                                                {ModelState::loading, ModelState::loaded}}));
    pipeline->setModelState(ModelState::loaded);
    EXPECT_EQ(log.changes.back(), Change(ModelState::loaded, ModelState::loaded));

    pipeline->clearState();
    EXPECT_EQ(pipeline->currentTimings().pipelineStart, std::numeric_limits<double>::max());
    EXPECT_EQ(pipeline->currentTimings().inputAudioSeconds, 0.001);
}

// ---- Transcription on the random model ----

TEST_F(MurmantModelTest, AOneSecondDictationIsTranscribed) {
    auto pipeline = loaded();
    ASSERT_TRUE(pipeline);
    auto progressBefore = pipeline->progress();
    auto results = pipeline->transcribe(speech(1.0), quickOptions());
    ASSERT_TRUE(results) << results.error().message;
    ASSERT_EQ(results.value().size(), 1u);
    const TranscriptionTimings timings = results.value()[0]->timings();
    EXPECT_EQ(timings.totalEncodingRuns, 1.0);
    EXPECT_GT(timings.totalDecodingLoops, 0.0);
    EXPECT_DOUBLE_EQ(timings.inputAudioSeconds, 1.0);
    // The run started from the pipeline's timings: the load times are in the result.
    EXPECT_EQ(timings.encoderLoadTime, pipeline->currentTimings().encoderLoadTime);
    // A finished run leaves a fresh progress object behind.
    EXPECT_NE(pipeline->progress(), progressBefore);
    EXPECT_TRUE(pipeline->progress()->children().empty());
}

TEST_F(MurmantModelTest, TranscribesAFileAtAnotherRateAndChannelCount) {
    auto pipeline = loaded();
    ASSERT_TRUE(pipeline);
    const auto path = scratch.path() / "stereo.wav";
    testing::writeWav(path, 44100, {speech(2.0, 44100), speech(2.0, 44100)});
    // Several files are transcribed at once below: the state callback then comes from several threads.
    std::mutex mutex;
    std::vector<TranscriptionState> states;
    pipeline->setTranscriptionStateCallback([&](TranscriptionState state) {
        std::lock_guard guard(mutex);
        states.push_back(state);
    });
    auto results = pipeline->transcribe(path.string(), quickOptions());
    ASSERT_TRUE(results) << results.error().message;
    EXPECT_DOUBLE_EQ(results.value().at(0)->timings().inputAudioSeconds, 2.0);
    EXPECT_GT(pipeline->currentTimings().audioLoading, 0);
    EXPECT_EQ(states, (std::vector<TranscriptionState>{TranscriptionState::convertingAudio,
                                                       TranscriptionState::transcribing,
                                                       TranscriptionState::finished}));

    states.clear();
    auto missing = pipeline->transcribe((scratch.path() / "none.wav").string(), quickOptions());
    ASSERT_FALSE(missing);
    EXPECT_EQ(WhisperError::from(missing.error())->errorCase(), WhisperError::Case::loadAudioFailed);
    EXPECT_EQ(states, std::vector<TranscriptionState>{TranscriptionState::convertingAudio});

    auto outcomes = pipeline->transcribeWithResults(
        std::vector<std::string>{path.string(), (scratch.path() / "none.wav").string(), path.string()},
        quickOptions());
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0]);
    EXPECT_FALSE(outcomes[1]);
    EXPECT_TRUE(outcomes[2]);
}

TEST_F(MurmantModelTest, DetectsTheLanguageOfTheFirstWindow) {
    auto pipeline = loaded();
    ASSERT_TRUE(pipeline);
    auto detected = pipeline->detectLangauge(speech(3.0));
    ASSERT_TRUE(detected) << detected.error().message;
    EXPECT_TRUE(Constants::languageCodes().count(detected.value().language));
    EXPECT_FALSE(detected.value().langProbs.empty());
    for (const auto& [code, logProb] : detected.value().langProbs) {
        EXPECT_TRUE(Constants::languageCodes().count(code)) << code;
        EXPECT_LE(logProb, 0.0f);
    }
    const auto path = scratch.path() / "mono.wav";
    testing::writeWav(path, 16000, {speech(3.0)});
    auto fromFile = pipeline->detectLanguage(path.string());
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile.value().language, detected.value().language);
}

TEST_F(MurmantModelTest, LanguageDetectionFailures) {
    auto english = TestMurmant::create(config(englishFolder()));
    ASSERT_TRUE(english) << english.error().message;
    auto unsupported = english.value()->detectLangauge(speech(1.0));
    ASSERT_FALSE(unsupported);
    EXPECT_EQ(unsupported.error(),
              Error(WhisperError::decodingFailed("Language detection not supported for this model")));

    MurmantConfig c = config(variantFolder());
    c.load = false;
    auto unloaded = TestMurmant::create(c);
    ASSERT_TRUE(unloaded);
    const std::string missing = (scratch.path() / "none.wav").string();
    auto result = unloaded.value()->detectLanguage(missing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              Error(WhisperError::loadAudioFailed("Resource path does not exist " + missing)));
    EXPECT_EQ(unloaded.value()->modelState(), ModelState::unloaded);
}

TEST_F(MurmantModelTest, ACancelledCallFailsAndStartsAFreshProgress) {
    auto pipeline = loaded();
    ASSERT_TRUE(pipeline);
    std::stop_source stop;
    stop.request_stop();
    auto before = pipeline->progress();
    auto result = pipeline->transcribe(speech(1.0), quickOptions(), {}, {}, stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_NE(pipeline->progress(), before);
}

// ---- Batches, chunks and callbacks on scripted stages ----

class MurmantScriptedTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each array is a constant level: the decoder names it by that level (token 1000 + level × 10).
        decoder = std::make_shared<ScriptedTextDecoder>([](const ScriptedTextDecoder::Call& call) {
            return decodingResult({1000 + static_cast<int>(std::lround(call.firstSample * 10))});
        });
        decoder->progressReports = 1;
        MurmantConfig config;
        config.download = false;
        config.featureExtractor = extractor;
        config.audioEncoder = std::make_shared<PassThroughEncoder>();
        config.textDecoder = decoder;
        config.segmentSeeker = seeker;
        config.voiceActivityDetector = vad;
        pipeline = std::make_shared<Murmant>(config);
        pipeline->setTokenizer(testing::makeLayoutTokenizer());
        pipeline->setModelState(ModelState::loaded);
    }

    static std::vector<float> level(int value, int samples = 16000) {
        return std::vector<float>(static_cast<size_t>(samples), static_cast<float>(value) / 10.0f);
    }
    static int levelOf(const TranscriptionResults& results) {
        return results.at(0)->segments().at(0).tokens.at(0) - 1000;
    }

    // Counts its own calls, otherwise the default energy detector.
    struct CountingVAD : EnergyVAD {
        CountingVAD() : EnergyVAD(16000, 1600, 0, 0.02f) {}
        mutable std::atomic<int> calls{0};
        std::vector<bool> voiceActivity(const std::vector<float>& samples) const override {
            ++calls;
            return EnergyVAD::voiceActivity(samples);
        }
    };

    std::shared_ptr<PassThroughFeatureExtractor> extractor = std::make_shared<PassThroughFeatureExtractor>();
    std::shared_ptr<ScriptedTextDecoder> decoder;
    std::shared_ptr<ScriptedSeeker> seeker = std::make_shared<ScriptedSeeker>(testing::segmentPerWindow());
    std::shared_ptr<CountingVAD> vad = std::make_shared<CountingVAD>();
    std::shared_ptr<Murmant> pipeline;
};

TEST_F(MurmantScriptedTest, BatchesKeepInputOrderOptionsAndSeekOffsets) {
    DecodingOptions options;
    options.concurrentWorkerCount = 2;
    std::mutex mutex;
    std::vector<std::pair<int, int>> segmentSeeks; // (level, seek) seen by the pipeline's segment callback
    pipeline->setSegmentDiscoveryCallback([&](const std::vector<TranscriptionSegment>& segments) {
        std::lock_guard guard(mutex);
        for (const auto& segment : segments)
            segmentSeeks.emplace_back(segment.tokens.at(0) - 1000, segment.seek);
    });
    std::vector<std::vector<float>> arrays;
    for (int i = 1; i <= 5; ++i) arrays.push_back(level(i));
    std::vector<std::optional<DecodingOptions>> optionList(5, options);
    optionList[4]->sampleLength = 99; // the last array keeps its own options, in the last batch
    auto outcomes = pipeline->transcribeWithOptions(arrays, optionList, std::vector<int>{0, 10, 20, 30, 40});
    ASSERT_EQ(outcomes.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(outcomes[static_cast<size_t>(i)]);
        EXPECT_EQ(levelOf(outcomes[static_cast<size_t>(i)].value()), i + 1);
    }
    std::sort(segmentSeeks.begin(), segmentSeeks.end());
    EXPECT_EQ(segmentSeeks, (std::vector<std::pair<int, int>>{{1, 0}, {2, 10}, {3, 20}, {4, 30}, {5, 40}}));
    for (const auto& call : decoder->calls()) {
        const int callLevel = static_cast<int>(std::lround(call.firstSample * 10));
        EXPECT_EQ(call.options.sampleLength, callLevel == 5 ? 99 : 224);
    }
}

TEST_F(MurmantScriptedTest, ProgressReportsCarryTheArraysPosition) {
    std::mutex mutex;
    std::vector<int> ids;
    auto outcomes =
        pipeline->transcribeWithResults(std::vector<std::vector<float>>{level(1), level(2), level(3)},
                                        std::nullopt, [&](const TranscriptionProgress& progress) {
                                            std::lock_guard guard(mutex);
                                            ids.push_back(progress.windowId);
                                            return std::optional<bool>();
                                        });
    ASSERT_EQ(outcomes.size(), 3u);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));
}

TEST_F(MurmantScriptedTest, UnbalancedListsAndSingleFailures) {
    auto unbalanced =
        pipeline->transcribeWithOptions({level(1), level(2), level(3)}, {std::nullopt, std::nullopt});
    ASSERT_EQ(unbalanced.size(), 1u);
    EXPECT_EQ(unbalanced[0].error().message,
              "The number of audio arrays and decoding options must be balanced.");
    auto offsets = pipeline->transcribeWithOptions({level(1)}, {std::nullopt}, std::vector<int>{1, 2});
    ASSERT_EQ(offsets.size(), 1u);
    EXPECT_EQ(offsets[0].error().message,
              "The number of audio arrays and seek offset indexes must be balanced.");
    EXPECT_TRUE(pipeline->transcribeWithOptions({}, {}).empty());

    decoder->failure = [](const ScriptedTextDecoder::Call& call) -> std::optional<Error> {
        if (std::lround(call.firstSample * 10) == 2) return Error(WhisperError::decodingFailed("broken"));
        return std::nullopt;
    };
    auto outcomes =
        pipeline->transcribe(std::vector<std::vector<float>>{level(1), level(2), level(3)}, std::nullopt);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0]);
    EXPECT_FALSE(outcomes[1]);
    EXPECT_TRUE(outcomes[2]);
}

TEST_F(MurmantScriptedTest, TheCallersSegmentCallbackReplacesThePipelines) {
    int pipelineCalls = 0, callerCalls = 0;
    pipeline->setSegmentDiscoveryCallback([&](const std::vector<TranscriptionSegment>&) { ++pipelineCalls; });
    ASSERT_TRUE(pipeline->transcribe(level(1)));
    EXPECT_EQ(pipelineCalls, 1);
    ASSERT_TRUE(pipeline->transcribe(level(1), std::nullopt, {},
                                     [&](const std::vector<TranscriptionSegment>&) { ++callerCalls; }));
    EXPECT_EQ(pipelineCalls, 1);
    EXPECT_EQ(callerCalls, 1);
}

TEST_F(MurmantScriptedTest, WithoutATokenizerNothingRuns) {
    pipeline->setTokenizer(nullptr);
    EXPECT_FALSE(decoder->tokenizer());
    auto progress = pipeline->progress();
    auto result = pipeline->transcribe(level(1));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error(WhisperError::tokenizerUnavailable()));
    EXPECT_EQ(pipeline->progress(), progress);
    EXPECT_TRUE(progress->children().empty());
    EXPECT_TRUE(decoder->calls().empty());
}

// 35 s of speech with a pause around 16.5 s: two chunks.
std::vector<float> longSpeech() {
    std::vector<float> audio(560000, 0.3f);
    std::fill(audio.begin() + 262400, audio.begin() + 267200, 0.0f);
    return audio;
}

DecodingOptions vadOptions() {
    DecodingOptions options;
    options.chunkingStrategy = ChunkingStrategy::vad;
    options.concurrentWorkerCount = 0;
    return options;
}

TEST_F(MurmantScriptedTest, LongAudioIsChunkedAtPausesAndMovedOntoItsTimeline) {
    // The chunks are transcribed at the same time: the callbacks come from several threads.
    std::atomic<int> callerCalls = 0;
    std::mutex mutex;
    std::vector<int> pipelineSeeks;
    pipeline->setSegmentDiscoveryCallback([&](const std::vector<TranscriptionSegment>& segments) {
        std::lock_guard guard(mutex);
        for (const auto& segment : segments) pipelineSeeks.push_back(segment.seek);
    });
    auto results = pipeline->transcribe(longSpeech(), vadOptions(), {},
                                        [&](const std::vector<TranscriptionSegment>&) { ++callerCalls; });
    ASSERT_TRUE(results) << results.error().message;
    ASSERT_EQ(results.value().size(), 2u);
    EXPECT_GT(vad->calls, 0);
    EXPECT_EQ(callerCalls.load(), 0);
    const int cut = 264000; // the start of the pause's middle frame (frames 14 ... 16 after 240,000)
    EXPECT_EQ(results.value()[0]->seekTime(), 0.0f);
    EXPECT_FLOAT_EQ(*results.value()[1]->seekTime(), static_cast<float>(cut) / 16000.0f);
    const auto second = results.value()[1]->segments().at(0);
    EXPECT_EQ(second.seek, cut);
    EXPECT_FLOAT_EQ(second.start, static_cast<float>(cut) / 16000.0f);
    std::sort(pipelineSeeks.begin(), pipelineSeeks.end());
    EXPECT_EQ(pipelineSeeks, (std::vector<int>{0, cut}));
}

TEST_F(MurmantScriptedTest, OnlyMoreThanOneWindowWithVadIsChunked) {
    ASSERT_EQ(pipeline->transcribe(level(3, 480000), vadOptions()).value().size(), 1u);
    EXPECT_EQ(vad->calls, 0);
    ASSERT_TRUE(pipeline->transcribe(level(3, 480001), vadOptions()));
    EXPECT_GT(vad->calls, 0);
    vad->calls = 0;
    ASSERT_EQ(pipeline->transcribe(level(3, 480001), std::nullopt).value().size(), 1u);
    EXPECT_EQ(vad->calls, 0);
}

TEST_F(MurmantScriptedTest, AChunkThatFailsFailsTheCall) {
    decoder->failure = [](const ScriptedTextDecoder::Call& call) -> std::optional<Error> {
        if (call.firstSample == 0.0f) return Error(WhisperError::decodingFailed("broken chunk"));
        return std::nullopt;
    };
    // The second chunk starts in the pause, so its window begins with silence.
    auto results = pipeline->transcribe(longSpeech(), vadOptions());
    ASSERT_FALSE(results);
    EXPECT_EQ(results.error(), Error(WhisperError::decodingFailed("broken chunk")));

    DecodingOptions clipped = vadOptions();
    clipped.clipTimestamps = {40};
    auto none = pipeline->transcribe(longSpeech(), clipped);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none.value().empty());
}

} // namespace
} // namespace talvora::murmant
