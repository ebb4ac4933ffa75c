#include "Transcription/TranscriptionEngineRegistry.h"

#include "KeldrinCore/HubClientError.h"

#include "Transcription/LocalModelSelection.h"
#include "Transcription/LocalModelStore.h"
#include "Transcription/ParakeetEngine.h"
#include "foundation/ManualScheduler.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace talvora {
namespace {

using ID = TranscriptionEngineID;
using Phase = ModelPreparationProgress::Phase;

// An engine whose readiness and preparation the test scripts.
class StubEngine : public TranscriptionEngine {
public:
    StubEngine(ID id, bool ready) : ready(ready), id_(id) {}

    ID id() const override { return id_; }
    bool isReady() const override { return ready; }
    void prepare(const std::string& language, ProgressCallback progress, VoidCompletion completion) override {
        {
            std::lock_guard lock(mutex);
            ++prepareCalls;
            preparedLanguage = language;
            prepareThread = std::this_thread::get_id();
        }
        if (onPrepare) {
            onPrepare(progress, completion);
        } else {
            completion({});
        }
    }
    Result<std::shared_ptr<TranscriptionSession>, Error>
    makeSession(const std::string&, const std::vector<std::string>&) override {
        return fail(Error("Stub", 1, "no sessions"));
    }
    void transcribeFile(const std::filesystem::path&, const std::string&, const std::vector<std::string>&,
                        std::stop_token, TextCompletion completion) override {
        completion(std::string("stub"));
    }
    void cancelPreparation() override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex);
            ++cancelCalls;
            hook = onCancel;
        }
        if (hook) hook();
    }

    std::atomic<bool> ready;
    std::function<void()> onCancel;
    int cancelCalls = 0;
    std::function<void(ProgressCallback, VoidCompletion)> onPrepare;
    std::mutex mutex;
    int prepareCalls = 0;
    std::string preparedLanguage;
    std::thread::id prepareThread;

    int cancels() {
        std::lock_guard lock(mutex);
        return cancelCalls;
    }
    int calls() {
        std::lock_guard lock(mutex);
        return prepareCalls;
    }

private:
    ID id_;
};

class TranscriptionEngineRegistryTest : public ::testing::Test {
protected:
    testing::TempDir temp;
    ManualScheduler main;
    SettingsStore defaults;
    LocalModelStore store{defaults, LocalModelPaths(temp / "data")};
    std::shared_ptr<StubEngine> speech = std::make_shared<StubEngine>(ID::AppleSpeech, true);
    std::shared_ptr<StubEngine> whisper = std::make_shared<StubEngine>(ID::Whisper, false);
    std::shared_ptr<ParakeetEngine> parakeet = std::make_shared<ParakeetEngine>();

    // The engines of this build: the speech analyser and Parakeet; the Whisper engine is added by one line.
    std::unique_ptr<TranscriptionEngineRegistry> makeRegistry(bool withWhisper) {
        std::vector<std::shared_ptr<TranscriptionEngine>> engines{speech, parakeet};
        if (withWhisper) engines.push_back(whisper);
        return std::make_unique<TranscriptionEngineRegistry>(engines, defaults, store, main);
    }

    // Runs the main scheduler's work as it arrives until `done` holds (each wait bounded).
    bool runMainUntil(const std::function<bool()>& done) {
        while (!done())
            if (!main.waitForPosted(5.0)) return done();
        return true;
    }
};

TEST_F(TranscriptionEngineRegistryTest, ResolvesTheSelectedEngineOrFallsBackWithAReason) {
    struct Case {
        const char* name;
        std::optional<Value> stored;
        bool whisperRegistered;
        bool whisperReady;
        bool speechReady;
        ID engine;
        ID requested;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, false, false, true, ID::AppleSpeech, ID::AppleSpeech, std::nullopt},
        {"speech analyser unavailable", std::nullopt, false, false, false, ID::AppleSpeech, ID::AppleSpeech,
         "System Speech is not ready yet"},
        {"whisper in a build without it", Value("whisper"), false, false, true, ID::AppleSpeech, ID::Whisper,
         "Whisper is not available in this build"},
        {"whisper not loaded", Value("whisper"), true, false, true, ID::AppleSpeech, ID::Whisper,
         "Whisper is not ready yet"},
        {"whisper loaded", Value("whisper"), true, true, false, ID::Whisper, ID::Whisper, std::nullopt},
        {"parakeet is never ready", Value("parakeet"), true, true, false, ID::AppleSpeech, ID::Parakeet,
         "Parakeet is not ready yet"},
        {"raw values are case-sensitive", Value("Whisper"), true, true, true, ID::AppleSpeech,
         ID::AppleSpeech, std::nullopt},
        {"unknown text", Value("kaldi"), true, true, true, ID::AppleSpeech, ID::AppleSpeech, std::nullopt},
        {"wrong type", Value(1), true, true, true, ID::AppleSpeech, ID::AppleSpeech, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove(TranscriptionEngineRegistry::kSelectedEngineKey);
        if (c.stored) defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, *c.stored);
        whisper->ready = c.whisperReady;
        speech->ready = c.speechReady;
        auto registry = makeRegistry(c.whisperRegistered);
        testing::LogCapture logs;

        auto resolution = registry->resolve();
        ASSERT_TRUE(resolution.engine);
        EXPECT_EQ(resolution.engine->id(), c.engine);
        EXPECT_EQ(resolution.requested, c.requested);
        EXPECT_EQ(resolution.reason, c.reason);
        EXPECT_EQ(registry->selectedID(), c.requested);

        auto lines = logs.records();
        if (c.reason) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, LogLevel::Error);
            EXPECT_EQ(lines[0].category, "TranscriptionEngine");
            EXPECT_EQ(lines[0].message, "falling back to System Speech: " + *c.reason);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(TranscriptionEngineRegistryTest, ALanguageTheSpeechAnalyserCannotHearGoesToAReadyWhisperOrIsNamed) {
    const std::string chooseWhisper =
        "German cannot be heard: System Speech can only hear English. Choose Whisper to dictate in German";
    struct Case {
        const char* name;
        std::vector<std::string> spoken;
        std::vector<std::string> analyserLocales;
        std::optional<std::string> selected;
        bool whisperReady;
        ID engine;
        std::optional<std::string> reason;
        std::vector<std::string> notices;
    };
    const std::vector<Case> cases = {
        {"German, Whisper ready",
         {"de"},
         {"en-US"},
         std::nullopt,
         true,
         ID::Whisper,
         "System Speech cannot hear German",
         {}},
        {"German, Whisper not ready",
         {"de"},
         {"en-US"},
         std::nullopt,
         false,
         ID::AppleSpeech,
         std::nullopt,
         {chooseWhisper}},
        {"German, Whisper chosen and still loading",
         {"de-DE"},
         {"en-US"},
         "whisper",
         false,
         ID::AppleSpeech,
         "Whisper is not ready yet",
         {"German cannot be heard until Whisper is ready: System Speech can only hear English"}},
        {"English, Whisper ready", {"en"}, {"en-US"}, std::nullopt, true, ID::AppleSpeech, std::nullopt, {}},
        {"another English locale",
         {"EN-gb"},
         {"en-US"},
         std::nullopt,
         false,
         ID::AppleSpeech,
         std::nullopt,
         {}},
        {"no spoken language known", {}, {"en-US"}, std::nullopt, false, ID::AppleSpeech, std::nullopt, {}},
        {"the analyser's locales not known yet",
         {"de"},
         {},
         std::nullopt,
         false,
         ID::AppleSpeech,
         std::nullopt,
         {}},
        {"one of two languages unheard",
         {"en", "de"},
         {"en-US"},
         std::nullopt,
         true,
         ID::Whisper,
         "System Speech cannot hear German",
         {}},
        {"each unheard language named once",
         {"de", "fr", "de"},
         {"en-US", "en-GB"},
         std::nullopt,
         false,
         ID::AppleSpeech,
         std::nullopt,
         {chooseWhisper, "French cannot be heard: System Speech can only hear English. Choose Whisper to "
                         "dictate in French"}},
        {"a language Whisper does not know either",
         {"tlh"},
         {"en-US", "de-DE"},
         std::nullopt,
         true,
         ID::AppleSpeech,
         std::nullopt,
         {"Klingon cannot be heard: System Speech can only hear English and German, and Whisper does not "
          "know Klingon"}},
        {"Whisper must hear every unheard language",
         {"de", "tlh"},
         {"en-US"},
         std::nullopt,
         true,
         ID::AppleSpeech,
         std::nullopt,
         {chooseWhisper, "Klingon cannot be heard: System Speech can only hear English, and Whisper does not "
                         "know Klingon"}},
        {"Parakeet never ready: Whisper hears instead",
         {"de"},
         {"en-US"},
         "parakeet",
         true,
         ID::Whisper,
         "Parakeet is not ready yet",
         {}},
        {"Whisper chosen and ready hears everything",
         {"de"},
         {"en-US"},
         "whisper",
         true,
         ID::Whisper,
         std::nullopt,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove(TranscriptionEngineRegistry::kSelectedEngineKey);
        if (c.selected) defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, *c.selected);
        whisper->ready = c.whisperReady;
        auto registry = makeRegistry(true);
        registry->setSpeechAnalyserLocales(c.analyserLocales);

        auto resolution = registry->resolve(c.spoken);
        ASSERT_TRUE(resolution.engine);
        EXPECT_EQ(resolution.engine->id(), c.engine);
        EXPECT_EQ(resolution.requested, registry->selectedID());
        EXPECT_EQ(resolution.reason, c.reason);
        EXPECT_EQ(resolution.notices, c.notices);
        // The language plays no part in the plain resolution.
        auto plain = registry->resolve();
        EXPECT_TRUE(plain.notices.empty());
        EXPECT_EQ(plain.engine->id(), c.selected == std::optional<std::string>("whisper") && c.whisperReady
                                          ? ID::Whisper
                                          : ID::AppleSpeech);
    }
}

TEST_F(TranscriptionEngineRegistryTest, TheSpeechAnalyserMustBeRegistered) {
    std::vector<std::shared_ptr<TranscriptionEngine>> engines{whisper, parakeet, nullptr};
    EXPECT_THROW(TranscriptionEngineRegistry(engines, defaults, store, main), std::invalid_argument);

    auto registry = makeRegistry(false);
    EXPECT_EQ(registry->engines().size(), 2u);
    EXPECT_EQ(registry->engine(ID::Parakeet), parakeet);
    EXPECT_EQ(registry->engine(ID::Whisper), nullptr);
}

TEST_F(TranscriptionEngineRegistryTest, TheStandardEnginesAreAllThreeAndWhisperWaitsForItsModel) {
    TranscriptionEngineRegistry registry(
        TranscriptionEngineRegistry::standardEngines(speech, defaults, store, main), defaults, store, main);
    ASSERT_EQ(registry.engines().size(), 3u);
    EXPECT_EQ(registry.engine(ID::AppleSpeech), speech);
    ASSERT_NE(registry.engine(ID::Whisper), nullptr);
    EXPECT_NE(registry.engine(ID::Parakeet), nullptr);
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    auto resolution = registry.resolve();
    EXPECT_EQ(resolution.engine, speech);
    EXPECT_EQ(resolution.requested, ID::Whisper);
    EXPECT_EQ(resolution.reason, "Whisper is not ready yet");
}

TEST_F(TranscriptionEngineRegistryTest, PreparingParakeetStoresItsFailureOnTheMainScheduler) {
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "parakeet");
    defaults.set("parakeet_model_variant", "not-a-variant"); // reads as the default, v3
    auto registry = makeRegistry(false);
    testing::LogCapture logs;
    bool offMain = true;
    Connection watch =
        store.preparing.observe([&](const auto&) { offMain = offMain && main.isSchedulerThread(); });

    registry->prepareSelected("de");
    ASSERT_TRUE(runMainUntil([&] { return store.preparing().count("parakeet/v3") > 0; }));

    ModelPreparationProgress failed{Phase::Failed, std::nullopt, "Parakeet is not available on this computer."};
    EXPECT_EQ(store.preparing().at("parakeet/v3"), failed);
    EXPECT_EQ(store.preparing().size(), 1u);
    EXPECT_TRUE(offMain);
    auto lines = logs.messages("TranscriptionEngine");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "could not prepare Parakeet: Parakeet is not available on this computer.");
    EXPECT_EQ(logs.records()[0].level, LogLevel::Error);
    EXPECT_EQ(lines[1], "System Speech transcribes until Parakeet is chosen again");
}

TEST_F(TranscriptionEngineRegistryTest, MirrorsProgressIntoTheStoreAndReadyRemovesTheEntry) {
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    defaults.set("whisper_model_variant", "openai_whisper-base");
    auto registry = makeRegistry(true);
    whisper->onPrepare = [](ProgressCallback progress, VoidCompletion completion) {
        progress({Phase::PreparingDownload, std::nullopt, "Preparing openai_whisper-base"});
        // A download reports every percent (and some twice).
        for (int percent = 0; percent <= 100; ++percent)
            for (int twice = 0; twice < 2; ++twice)
                progress({Phase::Downloading, percent / 100.0,
                          "Downloading openai_whisper-base (" + std::to_string(percent) + "%)"});
        progress({Phase::Loading, std::nullopt, "Loading openai_whisper-base"});
        progress({Phase::Ready, 1.0, ""});
        completion({});
    };
    testing::LogCapture logs;
    std::vector<LocalModelStore::PreparationMap> seen;
    Connection watch = store.preparing.observe([&](const auto& map) { seen.push_back(map); });

    registry->prepareSelected("auto");
    ASSERT_TRUE(runMainUntil([&] { return seen.size() > 2 && seen.back().empty(); }));

    const std::string key = "whisper/openai_whisper-base";
    EXPECT_EQ(seen[0].at(key).phase, Phase::PreparingDownload);
    // Every report reaches the store, logged or not.
    const ModelPreparationProgress quarter{Phase::Downloading, 0.25, "Downloading openai_whisper-base (25%)"};
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [&](const auto& map) { return map.count(key) && map.at(key) == quarter; }));
    EXPECT_TRUE(seen.back().empty());
    // The log keeps the start, every tenth and the end of the download, and no line without words.
    std::vector<std::string> expected{"Whisper: Preparing openai_whisper-base"};
    for (int percent = 0; percent <= 100; percent += 10)
        expected.push_back("Whisper: Downloading openai_whisper-base (" + std::to_string(percent) + "%)");
    expected.push_back("Whisper: Loading openai_whisper-base");
    EXPECT_EQ(logs.messages("TranscriptionEngine"), expected);
    EXPECT_EQ(whisper->preparedLanguage, "auto");
    EXPECT_NE(whisper->prepareThread, std::this_thread::get_id());
}

TEST(PreparationLogFilterTest, ATenthIsLoggedOnceHoweverTheFractionsFallAndEachPhaseStartsAfresh) {
    using Filter = TranscriptionEngineRegistry::PreparationLogFilter;
    struct Step {
        ModelPreparationProgress report;
        bool logged;
    };
    const Step steps[] = {
        {{Phase::Downloading, 0.03, "Downloading (3%)"}, true}, // the start, whatever its fraction
        {{Phase::Downloading, 0.09, "Downloading (9%)"}, false},
        {{Phase::Downloading, 0.35, "Downloading (35%)"}, true},  // a jump over several tenths: one line
        {{Phase::Downloading, 0.31, "Downloading (31%)"}, false}, // backwards: nothing
        {{Phase::Downloading, 0.40, "Downloading (40%)"}, true},
        {{Phase::Downloading, 1.7, "Downloading (100%)"}, true}, // beyond the end counts as the end
        {{Phase::Downloading, 1.0, "Downloading (100%)"}, false},
        {{Phase::Validating, 1.0, "Converting"}, true}, // a new phase
        {{Phase::Loading, std::nullopt, "Loading"}, true},
        {{Phase::Loading, std::nullopt, "Loading"}, false}, // unmeasured, same words
        {{Phase::Loading, std::nullopt, "Loading the decoder"}, true},
        {{Phase::Ready, 1.0, ""}, false}, // no words, no line
    };
    Filter filter;
    for (const auto& step : steps) EXPECT_EQ(filter.admits(step.report), step.logged) << step.report.detail;
}

TEST_F(TranscriptionEngineRegistryTest, AFailedWhisperPreparationIsStoredUnderTheSelectedModel) {
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    auto registry = makeRegistry(true);
    whisper->onPrepare = [](ProgressCallback, VoidCompletion completion) {
        completion(fail(TranscriptionEngineError::modelNotInstalled(ID::Whisper)));
    };
    testing::LogCapture logs;
    registry->prepareSelected("en");
    ASSERT_TRUE(runMainUntil([&] { return !store.preparing().empty(); }));
    EXPECT_EQ(store.preparing().at("whisper/openai_whisper-small"),
              (ModelPreparationProgress{Phase::Failed, std::nullopt,
                                        "The Whisper model has not been downloaded yet."}));
    EXPECT_TRUE(logs.contains("could not prepare Whisper: The Whisper model has not been downloaded yet."));
}

TEST_F(TranscriptionEngineRegistryTest,
       TheSpeechAnalyserIsReadiedOffTheMainThreadAndAnEngineNotInThisBuildIsNot) {
    auto registry = makeRegistry(false);
    testing::LogCapture logs;
    registry->prepareSelected("en"); // nothing stored: the speech analyser loads its model
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    registry->prepareSelected("en"); // not registered in this build

    // Preparations run in request order: once a later one has reported, an earlier one would have too.
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "parakeet");
    registry->prepareSelected("en");
    ASSERT_TRUE(runMainUntil([&] { return !store.preparing().empty(); }));
    EXPECT_GE(speech->calls(), 1);
    EXPECT_EQ(speech->preparedLanguage, "en");
    EXPECT_NE(speech->prepareThread, std::this_thread::get_id());
    EXPECT_EQ(whisper->calls(), 0);
    EXPECT_EQ(store.preparing().size(), 1u);
    EXPECT_EQ(logs.messages("TranscriptionEngine").size(), 2u); // Parakeet's failure and the way back
}

TEST_F(TranscriptionEngineRegistryTest,
       AFailedPreparationGivesTheChoiceBackToTheSpeechAnalyserUntilChosenAgain) {
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    auto registry = makeRegistry(true);
    whisper->onPrepare = [](ProgressCallback, VoidCompletion completion) {
        completion(fail(Error("Hub", 7, "The model hub could not be reached.")));
    };
    speech->onPrepare = [this](ProgressCallback, VoidCompletion completion) {
        completion({});
        main.post([] {}); // wakes the test's wait on the main scheduler
    };
    registry->prepareSelected("en");
    ASSERT_TRUE(runMainUntil([&] {
        return defaults.stringValue(TranscriptionEngineRegistry::kSelectedEngineKey) == "appleSpeech";
    }));
    // The failure stays on the model's row; what transcribes is what is stored.
    EXPECT_EQ(store.preparing().at("whisper/openai_whisper-small").phase, Phase::Failed);
    EXPECT_EQ(registry->selectedID(), ID::AppleSpeech);
    testing::LogCapture logs;
    auto resolution = registry->resolve();
    EXPECT_EQ(resolution.engine, speech);
    EXPECT_EQ(resolution.reason, std::nullopt);
    EXPECT_TRUE(logs.records().empty());
    // The speech analyser was readied instead.
    ASSERT_TRUE(runMainUntil([&] { return speech->calls() == 1; }));

    // The next launch does not try the download again...
    registry->prepareSelected("en");
    ASSERT_TRUE(runMainUntil([&] { return speech->calls() == 2; }));
    EXPECT_EQ(whisper->calls(), 1);
    // ...the user choosing it again does.
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    registry->prepareSelected("en");
    ASSERT_TRUE(runMainUntil([&] { return whisper->calls() == 2; }));
}

// The model's row says why its download failed in a user's words; the whole cause is logged once.
TEST_F(TranscriptionEngineRegistryTest, AFailedDownloadIsSaidInTheUsersWordsAndItsCauseLoggedOnce) {
    struct Case {
        Error failure;
        std::string shown;
    };
    const Case cases[] = {
        {keldrin::HubClientError::networkError("Could not resolve host: hub.invalid"),
         "The model hub could not be reached."},
        {keldrin::HubClientError::responseError("a listing entry has no file name (hub.invalid)"),
         "The model hub\u2019s answer could not be used."},
        // Failures of their own are said as they are.
        {Error("Disk", 28, "The model files could not be written: hub.invalid is full."),
         "The model files could not be written: hub.invalid is full."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
        store.removePreparation("whisper/openai_whisper-small");
        auto registry = makeRegistry(true);
        whisper->onPrepare = [&c](ProgressCallback, VoidCompletion completion) {
            completion(fail(c.failure));
        };
        testing::LogCapture logs;
        registry->prepareSelected("en");
        ASSERT_TRUE(
            runMainUntil([&] { return store.preparing().count("whisper/openai_whisper-small") > 0; }));
        EXPECT_EQ(store.preparing().at("whisper/openai_whisper-small").detail, c.shown);
        int causes = 0;
        for (const auto& record : logs.records())
            causes += record.message.find("hub.invalid") != std::string::npos;
        EXPECT_EQ(causes, 1);
    }
}

TEST_F(TranscriptionEngineRegistryTest, AFailureOfAPreparationTheUserMovedAwayFromChangesNoChoice) {
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    defaults.set("whisper_model_variant", "openai_whisper-base");
    auto registry = makeRegistry(true);
    std::mutex mutex;
    std::vector<VoidCompletion> pending; // a download that ignores the request to stop
    whisper->onPrepare = [&](ProgressCallback, VoidCompletion completion) {
        {
            std::lock_guard lock(mutex);
            pending.push_back(std::move(completion));
        }
        main.post([] {}); // wakes the test's wait on the main scheduler
    };
    auto pendingCount = [&] {
        std::lock_guard lock(mutex);
        return pending.size();
    };
    registry->prepareSelected("en");
    defaults.set("whisper_model_variant", "openai_whisper-small");
    registry->prepareSelected("en");
    ASSERT_TRUE(runMainUntil([&] { return pendingCount() == 2; }));

    pending[0](fail(Error("Hub", 7, "The model hub could not be reached.")));
    ASSERT_TRUE(runMainUntil([&] { return store.preparing().count("whisper/openai_whisper-base") > 0; }));
    main.runPending();
    EXPECT_EQ(defaults.stringValue(TranscriptionEngineRegistry::kSelectedEngineKey), "whisper");

    pending[1](fail(Error("Hub", 7, "The model hub could not be reached.")));
    ASSERT_TRUE(runMainUntil([&] {
        return defaults.stringValue(TranscriptionEngineRegistry::kSelectedEngineKey) == "appleSpeech";
    }));
}

TEST_F(TranscriptionEngineRegistryTest, AFallbackIsLoggedOncePerCauseNotAtEveryResolution) {
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    auto registry = makeRegistry(true);
    testing::LogCapture logs;
    auto fallbacks = [&] {
        size_t count = 0;
        for (const auto& line : logs.messages("TranscriptionEngine"))
            if (line.starts_with("falling back to")) ++count;
        return count;
    };
    for (int dictation = 0; dictation < 3; ++dictation) {
        EXPECT_EQ(registry->resolve().reason, "Whisper is not ready yet");
        registry->resolve({"en"});
    }
    EXPECT_EQ(fallbacks(), 1u);
    // Another cause is told at once.
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "parakeet");
    registry->resolve();
    EXPECT_EQ(fallbacks(), 2u);
    // Once the selected engine was used, falling back again is news again.
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    whisper->ready = true;
    EXPECT_EQ(registry->resolve().engine, whisper);
    whisper->ready = false;
    registry->resolve();
    registry->resolve();
    EXPECT_EQ(fallbacks(), 3u);
}

} // namespace
} // namespace talvora

namespace talvora {
namespace {

TEST_F(TranscriptionEngineRegistryTest, TheSelectedModelsPreparationIsSaidWithTheSameCauseWhateverItsFraction) {
    auto registry = makeRegistry(true);
    EXPECT_FALSE(registry->selectedPreparationStatus()); // the speech analyser is selected
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    EXPECT_FALSE(registry->selectedPreparationStatus()); // nothing known yet

    struct Case {
        ModelPreparationProgress progress;
        const char* text;
        const char* cause;
    };
    const Case cases[] = {
        {{Phase::PreparingDownload, std::nullopt, "Preparing openai_whisper-small"},
         "Whisper: preparing the model\u2026", "preparing"},
        {{Phase::Downloading, std::nullopt, "Downloading openai_whisper-small"},
         "Whisper: preparing the model\u2026", "preparing"},
        {{Phase::Downloading, 0.426, "Downloading openai_whisper-small"},
         "Whisper: downloading the model (42%)", "preparing"},
        {{Phase::Validating, 1.0, "Converting openai_whisper-small"}, "Whisper: converting the model (100%)",
         "preparing"},
        {{Phase::Loading, std::nullopt, "Loading openai_whisper-small"}, "Whisper: loading the model\u2026",
         "preparing"},
        {{Phase::Failed, std::nullopt, "Model not found."}, "Whisper unavailable: Model not found.",
         "failed: Model not found."},
    };
    int changes = 0;
    Connection watch = registry->preparationChanged().connect([&] { ++changes; });
    for (const auto& c : cases) {
        store.setPreparation("whisper/openai_whisper-small", c.progress);
        auto status = registry->selectedPreparationStatus();
        ASSERT_TRUE(status) << c.text;
        EXPECT_EQ(status->text, c.text);
        EXPECT_EQ(status->cause, c.cause);
    }
    EXPECT_EQ(changes, static_cast<int>(std::size(cases)));

    // Another variant's entry, or a ready engine, says nothing.
    defaults.set(LocalModelSelection::key(ID::Whisper), "openai_whisper-base");
    EXPECT_FALSE(registry->selectedPreparationStatus());
    defaults.set(LocalModelSelection::key(ID::Whisper), "openai_whisper-small");
    whisper->ready = true;
    EXPECT_FALSE(registry->selectedPreparationStatus());
}

} // namespace
} // namespace talvora

namespace talvora {
namespace {

// Stands for a download on the engine's own thread: prepare() returns at once, and the preparation ends
// only when the test finishes it or the registry stops it.
struct PendingPreparations {
    struct Entry {
        ProgressCallback progress;
        VoidCompletion completion;
    };
    std::mutex mutex;
    std::vector<Entry> entries;

    void attach(StubEngine& engine, const std::string& detail) {
        engine.onPrepare = [this, detail](ProgressCallback progress, VoidCompletion completion) {
            // Held before it reports, so a test that sees the report also sees the download pending.
            {
                std::lock_guard lock(mutex);
                entries.push_back({progress, std::move(completion)});
            }
            progress({Phase::Downloading, 0.25, detail});
        };
        engine.onCancel = [this] {
            std::vector<Entry> stopped;
            {
                std::lock_guard lock(mutex);
                stopped.swap(entries);
            }
            for (auto& entry : stopped) entry.completion(fail(Error::cancelled()));
        };
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return entries.size();
    }
};

TEST_F(TranscriptionEngineRegistryTest, ChoosingAnotherModelStopsTheRunningDownloadAndForgetsIt) {
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    defaults.set("whisper_model_variant", "openai_whisper-base");
    auto registry = makeRegistry(true);
    PendingPreparations pending;
    pending.attach(*whisper, "Downloading");
    testing::LogCapture logs;

    registry->prepareSelected("en");
    ASSERT_TRUE(runMainUntil([&] { return store.preparing().count("whisper/openai_whisper-base") > 0; }));
    // The same model asked for again (a language change) does not start over.
    registry->prepareSelected("de");
    ASSERT_TRUE(runMainUntil([&] { return whisper->calls() == 2; }));
    EXPECT_EQ(whisper->cancels(), 0);

    defaults.set("whisper_model_variant", "openai_whisper-small");
    registry->prepareSelected("de");
    // The stop reaches the engine on the registry's worker, after the new download may have reported.
    ASSERT_TRUE(runMainUntil([&] {
        return store.preparing().count("whisper/openai_whisper-base") == 0 &&
               store.preparing().count("whisper/openai_whisper-small") == 1 && whisper->cancels() == 1;
    }));
    EXPECT_EQ(whisper->cancels(), 1);
    EXPECT_EQ(whisper->calls(), 3);
    // Stopped on purpose: no failure is shown for it, and only the new download is left running.
    EXPECT_EQ(store.preparing().size(), 1u);
    EXPECT_EQ(store.preparing().at("whisper/openai_whisper-small").phase, Phase::Downloading);
    EXPECT_EQ(pending.count(), 1u);
    EXPECT_FALSE(logs.contains("could not prepare"));
}

TEST_F(TranscriptionEngineRegistryTest, StoppingByModelKeyStopsOnlyThatModelsPreparation) {
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    auto registry = makeRegistry(true);
    PendingPreparations pending;
    pending.attach(*whisper, "Downloading");
    registry->prepareSelected("en");
    const std::string key = "whisper/openai_whisper-small";
    ASSERT_TRUE(runMainUntil([&] { return store.preparing().count(key) > 0; }));

    registry->cancelPreparation("whisper/openai_whisper-base"); // not the one running
    registry->cancelPreparation("parakeet/v3");
    EXPECT_EQ(whisper->cancels(), 0);

    registry->cancelPreparation(key);
    ASSERT_TRUE(runMainUntil([&] { return store.preparing().empty(); }));
    EXPECT_EQ(whisper->cancels(), 1);
    // Once stopped, a second request has nothing to stop.
    registry->cancelPreparation(key);
    EXPECT_EQ(whisper->cancels(), 1);
}

TEST_F(TranscriptionEngineRegistryTest, AFinishedPreparationIsNotStoppedBySwitchingAway) {
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    auto registry = makeRegistry(true);
    registry->prepareSelected("en"); // the stub finishes at once
    ASSERT_TRUE(runMainUntil([&] { return whisper->calls() == 1; }));
    main.runPending();
    defaults.set("whisper_model_variant", "openai_whisper-base");
    registry->prepareSelected("en");
    ASSERT_TRUE(runMainUntil([&] { return whisper->calls() == 2; }));
    EXPECT_EQ(whisper->cancels(), 0);
}

} // namespace
} // namespace talvora
