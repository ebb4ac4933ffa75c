#include "history/SelfTest.h"

#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeOnDeviceSpeech.h"
#include "platform/fake/FakeSpeechSynthesizer.h"
#include "platform/fake/FakeSystemLocale.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <regex>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempDir;

// A Whisper engine with scripted answers; records what the checks asked of it.
class FakeWhisperEngine : public TranscriptionEngine {
public:
    explicit FakeWhisperEngine(ManualScheduler& clock) : clock_(clock) {}

    // ---- Script ----
    std::vector<ModelPreparationProgress> reports{
        {ModelPreparationProgress::Phase::PreparingDownload, std::nullopt, "Preparing openai_whisper-small"},
        {ModelPreparationProgress::Phase::Ready, 1.0, ""}};
    double preparationSeconds = 2.34;
    std::optional<Error> prepareError;
    Result<std::string, Error> fileResult = std::string("मुझे कल सुबह दूध खरीदना है और फिर दफ़्तर जाना है।");
    std::optional<Error> sessionError;
    // Sent one per appended chunk, from the first chunk on.
    std::vector<std::string> partials{"we should", "we should ship this"};
    Result<std::string, Error> finalResult = std::string(SelfTest::kEnglishSentence);

    // ---- What happened ----
    struct Record {
        int prepares = 0;
        std::vector<std::pair<std::filesystem::path, bool>> files; // path, existed when transcribed
        std::vector<std::string> fileLanguages;
        std::vector<std::string> sessionLanguages;
        std::vector<std::size_t> chunkBytes;
        std::vector<double> chunkTimes;
        bool started = false;
    };
    Record record() const {
        std::lock_guard lock(mutex_);
        return record_;
    }

    TranscriptionEngineID id() const override { return TranscriptionEngineID::Whisper; }
    bool isReady() const override { return true; }
    void prepare(const std::string&, ProgressCallback progress, VoidCompletion completion) override {
        {
            std::lock_guard lock(mutex_);
            ++record_.prepares;
        }
        if (progress)
            for (const auto& report : reports) progress(report);
        clock_.advance(preparationSeconds);
        if (prepareError)
            completion(fail(*prepareError));
        else
            completion({});
    }
    Result<std::shared_ptr<TranscriptionSession>, Error>
    makeSession(const std::string& language, const std::vector<std::string>&) override;
    void transcribeFile(const std::filesystem::path& file, const std::string& language,
                        const std::vector<std::string>&, std::stop_token,
                        TextCompletion completion) override {
        {
            std::lock_guard lock(mutex_);
            record_.files.emplace_back(file, std::filesystem::exists(file));
            record_.fileLanguages.push_back(language);
        }
        completion(fileResult);
    }

private:
    friend class FakeSession;
    ManualScheduler& clock_;
    mutable std::mutex mutex_;
    Record record_;
};

class FakeSession : public TranscriptionSession {
public:
    explicit FakeSession(FakeWhisperEngine& engine) : engine_(engine) {}
    void setOnPartialTranscript(PartialCallback callback) override { callback_ = std::move(callback); }
    PartialCallback onPartialTranscript() const override { return callback_; }
    void start() override {
        std::lock_guard lock(engine_.mutex_);
        engine_.record_.started = true;
    }
    void appendPCM16(std::span<const std::uint8_t> chunk) override {
        std::size_t index;
        {
            std::lock_guard lock(engine_.mutex_);
            index = engine_.record_.chunkBytes.size();
            engine_.record_.chunkBytes.push_back(chunk.size());
            engine_.record_.chunkTimes.push_back(engine_.clock_.now());
        }
        if (index < engine_.partials.size() && callback_) callback_(engine_.partials[index]);
    }
    void commitAndAwaitFinal(TextCompletion completion) override { completion(engine_.finalResult); }
    void cancel() override {}

private:
    FakeWhisperEngine& engine_;
    PartialCallback callback_;
};

Result<std::shared_ptr<TranscriptionSession>, Error>
FakeWhisperEngine::makeSession(const std::string& language, const std::vector<std::string>&) {
    {
        std::lock_guard lock(mutex_);
        record_.sessionLanguages.push_back(language);
    }
    if (sessionError) return fail(*sessionError);
    return std::shared_ptr<TranscriptionSession>(std::make_shared<FakeSession>(*this));
}

class SelfTestTest : public ::testing::Test {
public: // the case tables arrange the fixture through a reference
    SelfTestTest() : defaults(temp / "defaults.json"), whisper(std::make_shared<FakeWhisperEngine>(clock)) {
        speech.supported = {"en-US"};
        // 24 kHz audio of 1.1 chunks: two chunks.
        synthesizer.samples = std::vector<std::int16_t>(2640, 500);
    }

    SelfTest::Services services() {
        return SelfTest::Services{speech,
                                  locale,
                                  synthesizer,
                                  defaults,
                                  [this](TranscriptionEngineID engine, const std::string& variant) {
                                      return installed.count({engine, variant}) > 0;
                                  },
                                  [this](TranscriptionEngineID id) -> std::shared_ptr<TranscriptionEngine> {
                                      std::lock_guard lock(mutex);
                                      ++engineRequests;
                                      return id == TranscriptionEngineID::Whisper && haveWhisper ? whisper
                                                                                                 : nullptr;
                                  },
                                  clock,
                                  temp.path(),
                                  [this](std::string_view text) {
                                      std::lock_guard lock(mutex);
                                      out += text;
                                  },
                                  [this](std::string_view text) {
                                      std::lock_guard lock(mutex);
                                      err += text;
                                  }};
    }

    // Every model the passing run needs on disk.
    void installEverything() {
        installed = {{TranscriptionEngineID::Whisper, "openai_whisper-small"},
                     {TranscriptionEngineID::Whisper, "openai_whisper-base"},
                     {TranscriptionEngineID::Parakeet, "v3"}};
    }

    std::vector<std::filesystem::path> leftoverFixtures() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
            if (entry.path().filename().string().starts_with("talvora-selftest-"))
                found.push_back(entry.path());
        return found;
    }

    TempDir temp;
    ManualScheduler clock;
    FakeOnDeviceSpeech speech;
    FakeSystemLocale locale;
    FakeSpeechSynthesizer synthesizer;
    SettingsStore defaults;
    std::shared_ptr<FakeWhisperEngine> whisper;
    bool haveWhisper = true;
    std::set<std::pair<TranscriptionEngineID, std::string>> installed;
    std::mutex mutex;
    int engineRequests = 0;
    std::string out;
    std::string err;
};

TEST_F(SelfTestTest, PassingRunLogsEveryStepAndExitsZero) {
    installEverything();
    ASSERT_EQ(SelfTest::run(services()), 0);

    EXPECT_EQ(err, "");
    EXPECT_EQ(out,
              "  System Speech on-device locales: 1\n"
              "  System Speech cannot transcribe Hindi — confirmed\n"
              "  preparing Whisper (openai_whisper-small)…\n"
              "    preparingDownload: Preparing openai_whisper-small\n"
              "    ready: \n"
              "  prepared in 2.3s\n"
              "  spoken:     मुझे कल सुबह दूध खरीदना है और फिर दफ़्तर जाना है।\n"
              "  transcript: मुझे कल सुबह दूध खरीदना है और फिर दफ़्तर जाना है।\n"
              "  Whisper transcribed Hindi in Devanagari — confirmed\n"
              "  streamed:  We should ship this tomorrow and check the deploy logs before the standup.\n"
              "  partials:  2 updates\n"
              "  Whisper streaming produced a clean transcript — confirmed\n"
              "Parakeet SKIPPED — not available on this computer\n"
              "  Gujarati routes:\n"
              "    Whisper Small — downloaded\n"
              "    Whisper Base — downloaded\n"
              "    Whisper Large v3 Turbo — needs download\n"
              "  English routes: System Speech, Parakeet TDT v3, Whisper Small, Whisper Base, Whisper Large "
              "v3 Turbo\n"
              "  Settings routes reflect what is on disk — confirmed\n"
              "SelfTest passed\n");

    // One fixture per Whisper check: Hindi in the synthesizer's Hindi voice, English in the default one;
    // both gone afterwards.
    auto requests = synthesizer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, SelfTest::kHindiSentence);
    EXPECT_EQ(requests[0].voice, std::optional<std::string>("hindi-voice"));
    EXPECT_EQ(requests[1].text, SelfTest::kEnglishSentence);
    EXPECT_EQ(requests[1].voice, std::nullopt);
    for (const auto& request : requests) {
        EXPECT_EQ(request.wordsPerMinute, 150);
        EXPECT_EQ(request.output.parent_path(), temp.path());
        EXPECT_TRUE(
            std::regex_match(request.output.filename().string(),
                             std::regex("talvora-selftest-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.wav")))
            << request.output;
    }
    EXPECT_NE(requests[0].output, requests[1].output);
    EXPECT_TRUE(leftoverFixtures().empty());

    // A new engine per Whisper check, each prepared; the Hindi file in "hi", the stream in "en", its
    // chunks 100 ms apart at most and each followed by a 50 ms pause.
    EXPECT_EQ(engineRequests, 2);
    auto record = whisper->record();
    EXPECT_EQ(record.prepares, 2);
    ASSERT_EQ(record.files.size(), 1u);
    EXPECT_EQ(record.files[0].first, requests[0].output);
    EXPECT_TRUE(record.files[0].second);
    EXPECT_THAT(record.fileLanguages, ElementsAre("hi"));
    EXPECT_THAT(record.sessionLanguages, ElementsAre("en"));
    EXPECT_TRUE(record.started);
    EXPECT_THAT(record.chunkBytes, ElementsAre(4800, 480));
    ASSERT_EQ(record.chunkTimes.size(), 2u);
    EXPECT_NEAR(record.chunkTimes[1] - record.chunkTimes[0], 0.05, 1e-9);
    EXPECT_NEAR(clock.now(), 2 * 2.34 + 2 * 0.05, 1e-9);
}

// The real entry writes to the process's own standard output and error and ends the process.
TEST_F(SelfTestTest, RunAndExitEndsTheProcessWithTheVerdictsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto toProcessStreams = [this] {
        SelfTest::Services s = services();
        s.standardOutput = nullptr;
        s.standardError = nullptr;
        return s;
    };
    installEverything();
    EXPECT_EXIT(SelfTest::runAndExit(toProcessStreams()), ::testing::ExitedWithCode(0), "^$");
    speech.supported = {"hi-IN"};
    EXPECT_EXIT(SelfTest::runAndExit(toProcessStreams()), ::testing::ExitedWithCode(1),
                "^SelfTest FAILED: System Speech now ships a Hindi locale");
}

TEST_F(SelfTestTest, HindiLocaleOnDeviceFailsBeforeAnyWhisperWork) {
    speech.supported = {"en-US", "HI-IN"};
    EXPECT_EQ(SelfTest::run(services()), 1);
    EXPECT_EQ(
        err,
        "SelfTest FAILED: System Speech now ships a Hindi locale, so this test's premise is stale. That is "
        "good news — update LanguageRouter's expectations.\n");
    EXPECT_EQ(out, "  System Speech on-device locales: 2\n");
    EXPECT_EQ(engineRequests, 0);
    EXPECT_TRUE(synthesizer.requests().empty());
}

// Offline, or in a build without a Whisper engine, the verdict names the model that could not be had.
TEST_F(SelfTestTest, UnobtainableWhisperModelIsNamedInTheVerdict) {
    defaults.set("whisper_model_variant", std::string("openai_whisper-base"));
    whisper->reports = {
        {ModelPreparationProgress::Phase::PreparingDownload, std::nullopt, "Preparing openai_whisper-base"},
        {ModelPreparationProgress::Phase::Downloading, std::nullopt, "Downloading openai_whisper-base"}};
    whisper->prepareError =
        Error("ModelHub", 6, "The model hub could not be reached: Could not resolve host");
    EXPECT_EQ(SelfTest::run(services()), 1);
    EXPECT_EQ(err,
              "SelfTest FAILED: could not prepare the Whisper model openai_whisper-base: The model hub could "
              "not be reached: Could not resolve host\n");
    EXPECT_EQ(out, "  System Speech on-device locales: 1\n"
                   "  System Speech cannot transcribe Hindi — confirmed\n"
                   "  preparing Whisper (openai_whisper-base)…\n"
                   "    preparingDownload: Preparing openai_whisper-base\n"
                   "    downloading: Downloading openai_whisper-base\n");
    EXPECT_EQ(synthesizer.requests().size(), 1u); // the streaming check never ran
    EXPECT_TRUE(leftoverFixtures().empty());

    haveWhisper = false;
    err.clear();
    EXPECT_EQ(SelfTest::run(services()), 1);
    EXPECT_EQ(err,
              "SelfTest FAILED: Whisper is not available in this build, so the model openai_whisper-base "
              "cannot be prepared\n");
    EXPECT_TRUE(leftoverFixtures().empty());
}

TEST_F(SelfTestTest, WhisperFailuresEndTheRunWithTheirOwnText) {
    struct Case {
        const char* name;
        std::function<void(SelfTestTest&)> arrange;
        std::string verdict;
    };
    const std::vector<Case> cases{
        {"preparation fails with the engine's error",
         [](SelfTestTest& t) {
             t.whisper->prepareError =
                 TranscriptionEngineError::modelNotInstalled(TranscriptionEngineID::Whisper);
         },
         "could not prepare the Whisper model openai_whisper-small: The Whisper model has not been "
         "downloaded "
         "yet."},
        {"not installed after preparing", [](SelfTestTest& t) { t.installed.clear(); },
         "Whisper reports as not installed after preparing, so Settings would keep offering to download it."},
        {"file transcription fails",
         [](SelfTestTest& t) { t.whisper->fileResult = fail(Error("Decode", 7, "the decoder gave up")); },
         "the decoder gave up"},
        {"empty Hindi transcript", [](SelfTestTest& t) { t.whisper->fileResult = std::string(); },
         "Whisper returned nothing for Hindi audio"},
        {"Hindi in Latin letters",
         [](SelfTestTest& t) { t.whisper->fileResult = std::string("mujhe kal subah doodh kharidna hai"); },
         "Whisper did not return Devanagari for Hindi audio — got latin.\ntranscript: mujhe kal subah doodh "
         "kharidna hai"},
        {"session cannot be made",
         [](SelfTestTest& t) {
             t.whisper->sessionError =
                 TranscriptionEngineError::modelNotInstalled(TranscriptionEngineID::Whisper);
         },
         "The Whisper model has not been downloaded yet."},
        {"stream ends in a repeated run",
         [](SelfTestTest& t) {
             t.whisper->finalResult =
                 std::string("We should ship this and check the deploy logs check the deploy logs.");
         },
         "Whisper streaming repeated a run of words: We should ship this and check the deploy logs check the "
         "deploy logs."},
        {"synthesizer exits with an error", [](SelfTestTest& t) { t.synthesizer.exitStatus = 2; },
         "`fake-say` exited 2"},
        {"synthesizer cannot start",
         [](SelfTestTest& t) { t.synthesizer.launchError = Error("Spawn", 2, "No such file or directory"); },
         "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelfTestTest& t = *this;
        installEverything();
        whisper = std::make_shared<FakeWhisperEngine>(clock);
        synthesizer.exitStatus = 0;
        synthesizer.launchError.reset();
        err.clear();
        out.clear();
        c.arrange(t);
        EXPECT_EQ(SelfTest::run(services()), 1);
        EXPECT_EQ(err, "SelfTest FAILED: " + c.verdict + "\n");
        EXPECT_THAT(out, ::testing::Not(HasSubstr("SelfTest passed")));
        EXPECT_TRUE(leftoverFixtures().empty());
    }
}

TEST_F(SelfTestTest, SettingsRoutesCheck) {
    using E = TranscriptionEngineID;
    struct Case {
        const char* name;
        std::vector<std::string> locales;
        std::set<std::pair<E, std::string>> installed;
        std::optional<std::string> failure;
    };
    const std::set<std::pair<E, std::string>> all{{E::Whisper, "openai_whisper-small"}, {E::Parakeet, "v3"}};
    const std::vector<Case> cases{
        {"everything in place", {"en-US"}, all, std::nullopt},
        {"no Parakeet model on disk",
         {"en-US"},
         {{E::Whisper, "openai_whisper-small"}},
         "Parakeet is prepared but does not show as installed for English"},
        {"no Whisper model on disk",
         {"en-US"},
         {{E::Parakeet, "v3"}},
         "The top Gujarati route is not marked installed, so the pane would offer to download a model that "
         "is "
         "already on disk."},
        {"the transcriber speaks Gujarati", {"en-US", "gu-IN"}, all, "Gujarati offered a non-Whisper engine"},
        {"the transcriber has no English", {"de-DE"}, all, "System Speech should lead for English"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        speech.supported = c.locales;
        installed = c.installed;
        auto result = SelfTest::checkSettingsRoutesReflectInstalledModels(services());
        if (c.failure) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().domain, SelfTest::Failure::kDomain);
            EXPECT_EQ(result.error().localizedDescription(), *c.failure);
        } else {
            EXPECT_TRUE(result);
        }
    }
}

TEST(SelfTestJudgement, StreamedTranscriptRulesApplyInOrder) {
    const std::string clean = SelfTest::kEnglishSentence;
    struct Case {
        std::string finalText;
        std::vector<std::string> partials;
        std::optional<std::string> verdict;
    };
    const std::vector<Case> cases{
        {clean, {"we", "we should"}, std::nullopt},
        {"", {}, "Whisper streaming returned nothing"},
        {clean,
         {},
         "Whisper produced no live-preview updates. The re-decode loop never ran, or its results never "
         "reached "
         "onPartialTranscript."},
        {clean, {"", ""}, "Whisper's live-preview updates were all empty"},
        {clean, {"", "we"}, std::nullopt},
        {"We should send this tomorrow.",
         {"we"},
         "Whisper streaming lost the sentence: We should send this tomorrow."},
        {"SHIP IT", {"ship"}, std::nullopt},
        {"ship it and check the deploy logs check the deploy logs",
         {"x"},
         "Whisper streaming repeated a run of words: ship it and check the deploy logs check the deploy "
         "logs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finalText);
        EXPECT_EQ(SelfTest::judgeStreamedTranscript(c.finalText, c.partials), c.verdict);
    }
}

TEST(SelfTestJudgement, WordsAreRunsOfLetters) {
    EXPECT_THAT(SelfTest::words("ship, it!"), ElementsAre("ship", "it"));
    EXPECT_THAT(SelfTest::words("deploy2logs"), ElementsAre("deploy", "logs"));
    EXPECT_THAT(SelfTest::words("  --  "), ElementsAre());
    EXPECT_THAT(SelfTest::words("दफ़्तर जाना है।"), ElementsAre("दफ़्तर", "जाना", "है"));
}

TEST(SelfTestJudgement, OnlyRunsOfThreeOrMoreWordsCountAsRepeats) {
    struct Case {
        const char* text;
        bool repeats;
    };
    const Case cases[] = {
        {"check the deploy logs check the deploy logs before the standup", true},
        {"we should ship ship this tomorrow", false},                      // a doubled word
        {"we should ship this ship this tomorrow", false},                 // a doubled pair
        {"ship this now ship this now", true},                             // three words, nothing else
        {"a b c a b c d", true},                                           // 7 words: runs of 3
        {"one two three four five six one two three four five six", true}, // 12 words: a run of 6
        {"one two three then one two three", false},                       // the repeat is not adjacent
        {"check, the logs. Check the logs!", true},                        // punctuation separates
        {"check1the2logs check the logs", true},                           // so do digits
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string lowered;
        for (char ch : std::string(c.text))
            lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(SelfTest::repeatsRunOfWords(SelfTest::words(lowered)), c.repeats);
    }
}

class SelfTestChunks : public ::testing::Test {
protected:
    TempDir temp;
};

TEST_F(SelfTestChunks, RecorderRateAudioIsCutIntoHundredMillisecondChunks) {
    std::vector<std::int16_t> samples(5000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((i * 37) % 2000 - 1000);
    FakeSpeechSynthesizer::writeWave(temp / "a.wav", samples, 24000);

    auto chunks = SelfTest::pcm16Chunks(temp / "a.wav");
    ASSERT_TRUE(chunks) << chunks.error().localizedDescription();
    ASSERT_EQ(chunks.value().size(), 3u);
    EXPECT_EQ(chunks.value()[0].size(), 4800u);
    EXPECT_EQ(chunks.value()[1].size(), 4800u);
    EXPECT_EQ(chunks.value()[2].size(), 400u);
    // Same rate: the samples come through unchanged, little-endian.
    std::vector<std::int16_t> back;
    for (const auto& chunk : chunks.value())
        for (std::size_t i = 0; i + 1 < chunk.size(); i += 2)
            back.push_back(static_cast<std::int16_t>(chunk[i] | (chunk[i + 1] << 8)));
    EXPECT_EQ(back, samples);
}

TEST_F(SelfTestChunks, OtherRatesAreConvertedToTheRecorderRate) {
    FakeSpeechSynthesizer::writeWave(temp / "b.wav", std::vector<std::int16_t>(48000, 0), 48000);
    auto chunks = SelfTest::pcm16Chunks(temp / "b.wav");
    ASSERT_TRUE(chunks);
    std::size_t bytes = 0;
    for (const auto& chunk : chunks.value()) bytes += chunk.size();
    EXPECT_EQ(bytes, 24000u * 2);
    EXPECT_EQ(chunks.value().size(), 10u);
}

TEST_F(SelfTestChunks, FixturesWithoutAudioFail) {
    FakeSpeechSynthesizer::writeWave(temp / "empty.wav", {}, 24000);
    FakeSpeechSynthesizer::writeWave(temp / "one.wav", {1000}, 48000); // half a frame at 24 kHz
    for (const char* name : {"empty.wav", "one.wav"}) {
        SCOPED_TRACE(name);
        auto chunks = SelfTest::pcm16Chunks(temp / name);
        ASSERT_FALSE(chunks);
        EXPECT_EQ(chunks.error().localizedDescription(), "the fixture produced no samples");
    }
}

TEST_F(SelfTestChunks, UnreadableFilesFailWithTheReadersError) {
    testing::writeFile(temp / "junk.wav", "not a wave file at all");
    auto junk = SelfTest::pcm16Chunks(temp / "junk.wav");
    ASSERT_FALSE(junk);
    EXPECT_NE(junk.error().domain, SelfTest::Failure::kDomain);
    auto missing = SelfTest::pcm16Chunks(temp / "missing.wav");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().domain, SelfTest::Failure::kDomain);
}

} // namespace
} // namespace talvora
