#include "Transcription/WhisperEngine.h"

#include "KeldrinCore/HubClientError.h"
#include "Murmant/Core/WhisperError.h"
#include "Transcription/LocalModelSelection.h"
#include "Transcription/WhisperStreamingSession.h"
#include "Transcription/WhisperTestPipeline.h"
#include "foundation/ManualScheduler.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using murmant::MurmantConfig;
using murmant::WhisperError;
using Phase = ModelPreparationProgress::Phase;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ScriptedWhisper;
using testing::TextPromise;

using PipelineResult = Result<std::shared_ptr<murmant::Murmant>, Error>;

class WhisperEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        models_ = new talvora::testing::TempDir();
        murmant::testing::writeTinyVariant(models_->path() / "good");
        murmant::testing::writeTinyVariant(models_->path() / "damaged");
        fs::resize_file(models_->path() / "damaged/TextDecoder.mlmodelc/weights.safetensors", 100);
    }
    static void TearDownTestSuite() {
        delete models_;
        models_ = nullptr;
    }
    // The tiny random model in `folder`, loaded as prepare() would, with the test tokenizer.
    static PipelineResult tinyPipeline(const std::string& folder, const MurmantConfig& given) {
        MurmantConfig config = given;
        config.modelFolder = (models_->path() / folder).string();
        config.download = false;
        auto made = murmant::testing::TestMurmant::create(config);
        if (!made) return fail(made.error());
        return std::shared_ptr<murmant::Murmant>(*made);
    }

    talvora::testing::TempDir temp;
    SettingsStore defaults;
    ManualScheduler main;
    ScriptedWhisper scripted;
    std::mutex mutex;
    std::vector<MurmantConfig> configs;
    // What the next pipeline creation gives; the scripted pipeline by default.
    std::function<PipelineResult(const MurmantConfig&)> create = [this](const MurmantConfig&) {
        return PipelineResult(scripted.pipeline);
    };
    std::unique_ptr<WhisperEngine> engine = makeEngine();

    std::unique_ptr<WhisperEngine> makeEngine() {
        return std::make_unique<WhisperEngine>(defaults, LocalModelPaths(temp / "data"), main,
                                               [this](const MurmantConfig& config, std::stop_token) {
                                                   {
                                                       std::lock_guard lock(mutex);
                                                       configs.push_back(config);
                                                   }
                                                   return create(config);
                                               });
    }
    size_t creations() {
        std::lock_guard lock(mutex);
        return configs.size();
    }

    struct Prepared {
        Result<void, Error> outcome;
        std::vector<ModelPreparationProgress> reports;
    };
    Prepared prepare(WhisperEngine& e) {
        auto reports = std::make_shared<std::vector<ModelPreparationProgress>>();
        std::promise<Result<void, Error>> done;
        e.prepare(
            "auto", [reports](const ModelPreparationProgress& report) { reports->push_back(report); },
            [&done](Result<void, Error> outcome) { done.set_value(std::move(outcome)); });
        auto future = done.get_future();
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return {fail(Error("Test", 1, "prepare did not finish")), *reports};
        return {future.get(), *reports};
    }

private:
    static talvora::testing::TempDir* models_;
};

talvora::testing::TempDir* WhisperEngineTest::models_ = nullptr;

TEST_F(WhisperEngineTest, PrepareLoadsTheSelectedVariantOnceAndReportsEachStep) {
    EXPECT_FALSE(engine->isReady());
    auto first = prepare(*engine);
    ASSERT_TRUE(first.outcome) << first.outcome.error().message;
    EXPECT_TRUE(engine->isReady());
    EXPECT_EQ(engine->loadedVariant(), "openai_whisper-small");
    EXPECT_THAT(first.reports, ElementsAre(ModelPreparationProgress{Phase::PreparingDownload, std::nullopt,
                                                                    "Preparing Whisper Small"},
                                           ModelPreparationProgress{Phase::Downloading, std::nullopt,
                                                                    "Downloading Whisper Small"},
                                           ModelPreparationProgress{Phase::Ready, 1.0, ""}));
    ASSERT_EQ(creations(), 1u);
    const MurmantConfig& config = configs[0];
    EXPECT_EQ(config.model, "openai_whisper-small");
    EXPECT_EQ(config.downloadBase, temp / "data/Talvora/Models/whisper");
    EXPECT_TRUE(fs::exists(temp / "data/Talvora/Models/whisper"));
    EXPECT_FALSE(config.modelRepo || config.modelToken || config.modelEndpoint || config.modelFolder ||
                 config.tokenizerFolder || config.computeOptions || config.audioInputConfig);
    EXPECT_FALSE(config.audioProcessor || config.featureExtractor || config.audioEncoder ||
                 config.textDecoder || config.logitsFilters || config.segmentSeeker ||
                 config.voiceActivityDetector);
    EXPECT_FALSE(config.verbose);
    EXPECT_EQ(config.logLevel, keldrin::Logging::LogLevel::error);
    EXPECT_EQ(config.prewarm, true);
    EXPECT_EQ(config.load, true);
    EXPECT_TRUE(config.download);
    EXPECT_FALSE(config.useBackgroundDownloadSession);

    // Already loaded: only "ready", and the pipeline stays.
    auto pipeline = engine->pipeline();
    auto again = prepare(*engine);
    ASSERT_TRUE(again.outcome);
    EXPECT_THAT(again.reports, ElementsAre(ModelPreparationProgress{Phase::Ready, 1.0, ""}));
    EXPECT_EQ(creations(), 1u);
    EXPECT_EQ(engine->pipeline(), pipeline);

    // Another variant replaces it.
    defaults.set(LocalModelSelection::key(TranscriptionEngineID::Whisper), "openai_whisper-base");
    ASSERT_TRUE(prepare(*engine).outcome);
    EXPECT_EQ(creations(), 2u);
    EXPECT_EQ(engine->loadedVariant(), "openai_whisper-base");
}

TEST_F(WhisperEngineTest, FailuresSayWhatWentWrongAndKeepTheLoadedPipeline) {
    ASSERT_TRUE(prepare(*engine).outcome);
    auto kept = engine->pipeline();
    defaults.set(LocalModelSelection::key(TranscriptionEngineID::Whisper), "openai_whisper-base");

    struct Case {
        const char* name;
        std::function<PipelineResult(const MurmantConfig&)> create;
        std::function<void(const Error&)> check;
        // What the engine replaces is logged here; what it passes on, its caller logs (once).
        bool loggedHere;
    };
    const Error notFound = WhisperError::modelsUnavailable(
        "Model not found. Please check the model or repo name and try again.\nError: no such folder");
    const Error network = keldrin::HubClientError::networkError("timed out");
    const Case cases[] = {
        {"not in the repository: not downloaded",
         [&](const MurmantConfig&) { return PipelineResult(fail(notFound)); },
         [](const Error& e) {
             EXPECT_EQ(e, TranscriptionEngineError::modelNotInstalled(TranscriptionEngineID::Whisper));
         },
         true},
        {"hub unreachable: said so", [&](const MurmantConfig&) { return PipelineResult(fail(network)); },
         [&](const Error& e) { EXPECT_EQ(e, network); }, false},
        {"damaged model on disk: the load error",
         [](const MurmantConfig& config) { return tinyPipeline("damaged", config); },
         [](const Error& e) {
             EXPECT_FALSE(
                 e.is(TranscriptionEngineError::kDomain, TranscriptionEngineError::ModelNotInstalled))
                 << e.message;
             EXPECT_FALSE(e.message.empty());
         },
         false},
    };
    for (const auto& c : cases) {
        talvora::testing::LogCapture logs;
        create = c.create;
        auto outcome = prepare(*engine);
        ASSERT_FALSE(outcome.outcome) << c.name;
        c.check(outcome.outcome.error());
        EXPECT_EQ(logs.contains("openai_whisper-base is not to be had: Model not found."), c.loggedHere)
            << c.name;
        int aboutTheModel = 0;
        for (const auto& record : logs.records())
            aboutTheModel += record.message.find("openai_whisper-base") != std::string::npos;
        EXPECT_EQ(aboutTheModel, c.loggedHere ? 1 : 0) << c.name;
        // No "failed" report from here: the registry files the failure.
        for (const auto& report : outcome.reports) {
            EXPECT_NE(report.phase, Phase::Failed) << c.name;
            EXPECT_NE(report.phase, Phase::Ready) << c.name;
        }
        EXPECT_EQ(engine->pipeline(), kept) << c.name;
        EXPECT_EQ(engine->loadedVariant(), "openai_whisper-small") << c.name;
    }
}

TEST_F(WhisperEngineTest, TheModelSetUpsStepsArriveAsDownloadConversionAndLoading) {
    using Step = murmant::ModelPreparationStep;
    create = [&](const MurmantConfig& config) {
        for (const Step& step :
             {Step{Step::Phase::Downloading, 0.0}, Step{Step::Phase::Downloading, 0.5},
              Step{Step::Phase::Converting, 0.25}, Step{Step::Phase::Loading, std::nullopt}})
            config.preparationProgress(step);
        return PipelineResult(scripted.pipeline);
    };
    auto prepared = prepare(*engine);
    ASSERT_TRUE(prepared.outcome);
    // Named as the settings list the model, with the step's progress where it is known.
    EXPECT_THAT(
        prepared.reports,
        ElementsAre(
            ModelPreparationProgress{Phase::PreparingDownload, std::nullopt, "Preparing Whisper Small"},
            ModelPreparationProgress{Phase::Downloading, std::nullopt, "Downloading Whisper Small"},
            ModelPreparationProgress{Phase::Downloading, 0.0, "Downloading Whisper Small (0%)"},
            ModelPreparationProgress{Phase::Downloading, 0.5, "Downloading Whisper Small (50%)"},
            ModelPreparationProgress{Phase::Validating, 0.25, "Converting Whisper Small (25%)"},
            ModelPreparationProgress{Phase::Loading, std::nullopt, "Loading Whisper Small"},
            ModelPreparationProgress{Phase::Ready, 1.0, ""}));
}

TEST_F(WhisperEngineTest, SessionsNeedAPipelineAndPreviewOnlyForStreamingModels) {
    auto none = engine->makeSession("en", {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), TranscriptionEngineError::modelNotInstalled(TranscriptionEngineID::Whisper));
    EXPECT_EQ(none.error().message, "The Whisper model has not been downloaded yet.");
    ASSERT_TRUE(prepare(*engine).outcome);

    struct Case {
        std::optional<std::string> stored;
        double cadence;
    };
    for (const Case& c :
         {Case{std::nullopt, 1.0}, Case{"openai_whisper-base", 0.6},
          Case{"openai_whisper-large-v3-v20240930_turbo", 0.0}, Case{"not-in-catalogue", 1.0}}) {
        const std::string key = LocalModelSelection::key(TranscriptionEngineID::Whisper);
        defaults.remove(key);
        if (c.stored) defaults.set(key, *c.stored);
        auto made = engine->makeSession("EN-gb", {"Alice"});
        ASSERT_TRUE(made);
        auto* session = dynamic_cast<WhisperStreamingSession*>(made->get());
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->cadence(), c.cadence) << c.stored.value_or("default");
        EXPECT_EQ(session->language(), "en");
        EXPECT_THAT(session->vocabulary(), ElementsAre("Alice"));
    }
    auto detect = engine->makeSession("auto", {});
    EXPECT_EQ(dynamic_cast<WhisperStreamingSession*>(detect->get())->language(), std::nullopt);
}

TEST_F(WhisperEngineTest, TranscribesFilesAndPassesReadErrorsAndStopsOn) {
    TextPromise before;
    engine->transcribeFile(temp / "none.wav", "en", {}, {}, before.completion());
    EXPECT_EQ(before.get().error(),
              TranscriptionEngineError::modelNotInstalled(TranscriptionEngineID::Whisper));
    ASSERT_TRUE(prepare(*engine).outcome);

    // A stereo 24 kHz recording at level 0.6.
    const fs::path file = temp / "recording.wav";
    murmant::testing::writeWav(file, 24000,
                               {std::vector<float>(48000, 0.6f), std::vector<float>(48000, 0.6f)});
    TextPromise text;
    engine->transcribeFile(file, "en", {}, {}, text.completion());
    auto got = text.get();
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, "w1006");

    TextPromise missing;
    engine->transcribeFile(temp / "none.wav", "en", {}, {}, missing.completion());
    auto error = missing.get();
    ASSERT_FALSE(error);
    EXPECT_FALSE(
        error.error().is(TranscriptionEngineError::kDomain, TranscriptionEngineError::ModelNotInstalled));

    // The caller's stop request ends it with the cancellation error.
    scripted.gate->close();
    std::stop_source stop;
    TextPromise stopped;
    engine->transcribeFile(file, "en", {}, stop.get_token(), stopped.completion());
    ASSERT_TRUE(scripted.gate->waitForArrivals(2));
    stop.request_stop();
    scripted.gate->open();
    auto cancelled = stopped.get();
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancellation()) << cancelled.error().message;
}

TEST_F(WhisperEngineTest, TheTinyModelTranscribesADictationEndToEnd) {
    create = [](const MurmantConfig& config) { return tinyPipeline("good", config); };
    auto prepared = prepare(*engine);
    ASSERT_TRUE(prepared.outcome) << prepared.outcome.error().message;
    auto session = engine->makeSession("en", {"w42"});
    ASSERT_TRUE(session);
    testing::appendRecorderAudio(**session, 1.0, 0.3f);
    TextPromise final;
    (*session)->commitAndAwaitFinal(final.completion());
    auto text = final.get();
    // Random weights say something or nothing; what matters is a decode that ran and succeeded.
    ASSERT_TRUE(text) << text.error().message;
}

} // namespace
} // namespace talvora
