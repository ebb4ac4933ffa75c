// The on-device speech engine end to end on this machine: espeak-ng speech transcribed by PocketSphinx
// through the engine, its file transcription and its streaming session. PocketSphinx's words may be
// wrong, so only the shape of the results is checked, and that the same audio reads the same each time.

#include "SpeechFixtures.h"
#include "Transcription/AppleSpeechEngine.h"
#include "Transcription/SpeechAnalyzerServiceError.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeSystemLocale.h"
#include "platform/linux/PocketSphinxSpeech.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

namespace talvora {
namespace {

using TextResult = Result<std::string, Error>;

// The analysers' threads hand their answers to the scheduler and may still be leaving post() when a
// test has its answer: the scheduler outlives every test instead of racing their exit.
ManualScheduler& dictationScheduler() {
    static auto* scheduler = new ManualScheduler;
    return *scheduler;
}

class PocketSphinxDictationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!speech.isTranscriberAvailable())
            GTEST_SKIP() << "no PocketSphinx model installed (test.sh installs pocketsphinx-en-us)";
        TALVORA_REQUIRE_SPOKEN_AUDIO();
    }
    // Runs what the analyser threads hand back to the scheduler until `done` holds (bounded in real
    // time; virtual time stands still, so no time limit can fire).
    void runUntil(const std::function<bool()>& done, double seconds = 120.0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline) scheduler.waitForPosted(0.5);
    }

    ManualScheduler& scheduler = dictationScheduler();
    PocketSphinxSpeech speech;
    FakeSystemLocale systemLocale{"en-US"};
    AppleSpeechEngine engine{
        SpeechAnalyzerEnvironment{speech, systemLocale, scheduler, "com.talvora.Talvora.dev"}};
};

TEST_F(PocketSphinxDictationTest, PreparesTheShippedLanguage) {
    std::vector<ModelPreparationProgress> reports;
    std::optional<Result<void, Error>> prepared;
    engine.prepare(
        "auto", [&](const ModelPreparationProgress& p) { reports.push_back(p); },
        [&](Result<void, Error> r) { prepared = r; });
    runUntil([&] { return prepared.has_value(); });
    ASSERT_TRUE(prepared && prepared->ok()) << prepared->error().message;
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].detail, "Preparing the English (United States) speech model");
    EXPECT_EQ(reports[1].phase, ModelPreparationProgress::Phase::Ready);

    std::optional<Result<void, Error>> german;
    engine.prepare("de", nullptr, [&](Result<void, Error> r) { german = r; });
    runUntil([&] { return german.has_value(); });
    ASSERT_TRUE(german);
    EXPECT_EQ(german->error(), SpeechAnalyzerServiceError::unsupportedLocale("de"));
}

TEST_F(PocketSphinxDictationTest, TranscribesTheSavedRecording) {
    std::optional<TextResult> transcript;
    engine.transcribeFile(testing::spokenAudio()->file16k, "en-US", {"Talvora"}, {},
                          [&](TextResult r) { transcript = r; });
    runUntil([&] { return transcript.has_value(); });
    ASSERT_TRUE(transcript);
    ASSERT_TRUE(transcript->ok()) << transcript->error().message;
    const std::string& words = transcript->value();
    EXPECT_FALSE(words.empty());
    EXPECT_NE(words.front(), ' '); // trimmed
    EXPECT_NE(words.back(), ' ');
}

TEST_F(PocketSphinxDictationTest, AFileThatIsNotAudioFailsCleanly) {
    testing::TempDir folder;
    testing::writeFile(folder / "notes.wav", "RIFF but not really");
    std::optional<TextResult> text;
    engine.transcribeFile(folder / "notes.wav", "auto", {}, {}, [&](TextResult r) { text = r; });
    runUntil([&] { return text.has_value(); });
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->ok());
}

TEST_F(PocketSphinxDictationTest, StreamsTheRecordersChunksWithLiveTextAndAFinalText) {
    auto made = engine.makeSession("auto", {});
    ASSERT_TRUE(made.ok());
    auto session = made.value();
    std::mutex mutex;
    std::vector<std::string> partials;
    session->setOnPartialTranscript([&](const std::string& text) {
        std::lock_guard lock(mutex);
        partials.push_back(text);
    });
    auto chunks = testing::spokenAudio()->chunks24k();
    // The first chunks arrive while the analyser is still getting ready.
    session->appendPCM16(chunks[0]);
    session->start();
    for (size_t i = 1; i < chunks.size(); ++i) session->appendPCM16(chunks[i]);
    std::optional<TextResult> final;
    session->commitAndAwaitFinal([&](TextResult r) { final = r; });
    runUntil([&] { return final.has_value(); });
    ASSERT_TRUE(final);
    ASSERT_TRUE(final->ok()) << final->error().message;
    EXPECT_FALSE(final->value().empty());
    std::lock_guard lock(mutex);
    EXPECT_GE(partials.size(), 2u);
    bool anyText = false;
    for (const auto& p : partials) anyText |= !p.empty();
    EXPECT_TRUE(anyText);
}

// The first dictation after a start: the engine is readied at launch in the background, and the user
// speaks at once, while its model may still be loading (the chunks wait for it). The text is the one
// later dictations of the same audio give: a freshly loaded decoder once misheard it.
TEST_F(PocketSphinxDictationTest, TheFirstDictationAfterAStartReadsLikeLaterOnesOfTheSameAudio) {
    engine.prepare("auto", nullptr, [](Result<void, Error>) {}); // not waited for, as at launch
    auto dictate = [&]() -> std::string {
        auto made = engine.makeSession("auto", {});
        EXPECT_TRUE(made.ok());
        if (!made.ok()) return "(no session)";
        auto session = made.value();
        auto chunks = testing::spokenAudio()->chunks24k();
        session->appendPCM16(chunks[0]);
        session->start();
        for (size_t i = 1; i < chunks.size(); ++i) session->appendPCM16(chunks[i]);
        std::optional<TextResult> final;
        session->commitAndAwaitFinal([&](TextResult r) { final = r; });
        runUntil([&] { return final.has_value(); });
        if (!final || !final->ok()) return "(no text)";
        return final->value();
    };
    const std::string first = dictate();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(dictate(), first);
    EXPECT_EQ(dictate(), first);
    EXPECT_EQ(speech.decoderPool().loadCount(), 1) << "the model was loaded again for the dictation";
}

} // namespace
} // namespace talvora
