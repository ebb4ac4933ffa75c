#include "platform/linux/PocketSphinxSpeech.h"

#include "SpeechFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace talvora {
namespace {

// Waits (really, with a bound) for answers that arrive on the analyser's threads.
template <class T> class Answer {
public:
    std::function<void(T)> callback() {
        return [this](T value) {
            std::lock_guard lock(mutex_);
            value_.emplace(std::move(value));
            ready_.notify_all();
        };
    }
    std::optional<T> wait(double seconds = 60.0) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return value_.has_value(); });
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<T> value_;
};

// Collects an analyser's result sequence.
struct Collected {
    std::mutex mutex;
    std::vector<SpeechTranscriptionResult> results;
    Answer<Result<void, Error>> end;

    void attach(SpeechAnalyzer& analyzer) {
        analyzer.setResultHandlers(
            [this](const SpeechTranscriptionResult& r) {
                std::lock_guard lock(mutex);
                results.push_back(r);
            },
            end.callback());
    }
    std::vector<SpeechTranscriptionResult> snapshot() {
        std::lock_guard lock(mutex);
        return results;
    }
};

class PocketSphinxSpeechTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!speech.isTranscriberAvailable())
            GTEST_SKIP() << "no PocketSphinx model installed (test.sh installs pocketsphinx-en-us)";
    }
    std::vector<std::string> installed() {
        Answer<std::vector<std::string>> answer;
        speech.installedLocales(answer.callback());
        return answer.wait().value_or(std::vector<std::string>{"(no answer)"});
    }
    std::shared_ptr<SpeechAnalyzer> analyzer(bool volatileResults = false) {
        auto made = speech.makeAnalyzer({"en-US", volatileResults});
        EXPECT_TRUE(made.ok());
        return made.value();
    }
    Result<std::shared_ptr<SpeechAudioFile>, Error> open(const std::filesystem::path& path) {
        Answer<Result<std::shared_ptr<SpeechAudioFile>, Error>> answer;
        speech.openAudioFile(path, answer.callback());
        auto opened = answer.wait();
        if (!opened) return fail(Error("test", 0, "no answer"));
        return *opened;
    }

    PocketSphinxSpeech speech;
};

TEST_F(PocketSphinxSpeechTest, TheShippedModelIsTheOneSupportedAndInstalledLocale) {
    EXPECT_EQ(installed(), std::vector<std::string>{"en-US"});
    Answer<std::vector<std::string>> supported;
    speech.supportedLocales(supported.callback());
    EXPECT_EQ(supported.wait(), std::vector<std::string>{"en-US"});
}

TEST_F(PocketSphinxSpeechTest, NothingToInstallForShippedLocalesAndOthersAreRefused) {
    auto shipped = speech.assetInstallationRequest({"en-US", false});
    ASSERT_TRUE(shipped.ok());
    EXPECT_EQ(shipped.value(), nullptr);
    auto other = speech.assetInstallationRequest({"de-DE", false});
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().code, OnDeviceSpeechError::UnsupportedLocale);
    EXPECT_FALSE(speech.makeAnalyzer({"de-DE", false}).ok());
}

TEST_F(PocketSphinxSpeechTest, ReservesInstalledLocalesOnly) {
    EXPECT_TRUE(speech.reservedLocales().empty());
    EXPECT_TRUE(speech.reserveLocale("en-US").ok());
    EXPECT_TRUE(speech.reserveLocale("en-US").ok());
    EXPECT_EQ(speech.reservedLocales(), std::vector<std::string>{"en-US"});
    EXPECT_FALSE(speech.reserveLocale("fr-FR").ok());
    speech.releaseLocale("en-US");
    EXPECT_TRUE(speech.reservedLocales().empty());
}

// The application reserves its locale at launch: the model loads then, in the background, and a
// dictation started during that load waits for it instead of loading a second copy.
TEST_F(PocketSphinxSpeechTest, AReservedLocaleIsLoadedAheadAndTheFirstAnalyserTakesThatModel) {
    {
        PocketSphinxSpeech ahead;
        ASSERT_TRUE(ahead.reserveLocale("en-US").ok());
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ahead.decoderPool().idleCount() == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ahead.decoderPool().idleCount(), 1u) << "nothing was loaded ahead";
        EXPECT_EQ(ahead.decoderPool().loadCount(), 1);
    }
    ASSERT_TRUE(speech.reserveLocale("en-US").ok());
    auto first = analyzer();
    Answer<Result<void, Error>> started;
    first->start(started.callback());
    ASSERT_TRUE(started.wait() && started.wait()->ok());
    EXPECT_EQ(speech.decoderPool().loadCount(), 1);
    ASSERT_TRUE(speech.reserveLocale("en-US").ok()); // reserved already: nothing more
    Answer<bool> cancelled;
    first->cancelAndFinishNow([&cancelled] { cancelled.callback()(true); });
    ASSERT_TRUE(cancelled.wait());
    EXPECT_EQ(speech.decoderPool().loadCount(), 1);
}

TEST_F(PocketSphinxSpeechTest, AnEmptyModelFolderMeansNoTranscriber) {
    testing::TempDir empty;
    PocketSphinxSpeech none(empty.path());
    EXPECT_FALSE(none.isTranscriberAvailable());
    Answer<std::vector<std::string>> supported;
    none.supportedLocales(supported.callback());
    EXPECT_EQ(supported.wait(), std::vector<std::string>{});
}

TEST_F(PocketSphinxSpeechTest, DamagedAudioFilesGiveErrorsNotCrashes) {
    testing::TempDir folder;
    std::string header = "RIFF\x24\x00\x00\x00WAVEfmt ";
    const std::vector<std::pair<std::string, std::string>> files{
        {"empty.wav", ""},
        {"text.wav", "this is not audio at all"},
        {"truncated.wav", header},
        {"huge-chunk.wav", header + std::string("\xff\xff\xff\x7f", 4) + std::string(16, '\0')},
    };
    for (const auto& [name, contents] : files) {
        testing::writeFile(folder / name, contents);
        auto opened = open(folder / name);
        EXPECT_FALSE(opened.ok()) << name;
    }
    EXPECT_FALSE(open(folder / "missing.wav").ok());
}

TEST_F(PocketSphinxSpeechTest, AnalysesAFileIntoFinalResultsWithIncreasingTimes) {
    TALVORA_REQUIRE_SPOKEN_AUDIO();
    auto file = open(testing::spokenAudio()->file16k);
    ASSERT_TRUE(file.ok()) << file.error().message;
    auto analyser = analyzer();
    Collected collected;
    collected.attach(*analyser);
    Answer<Result<std::optional<double>, Error>> analysed;
    analyser->analyzeSequence(file.value(), analysed.callback());
    auto last = analysed.wait();
    ASSERT_TRUE(last && last->ok());
    ASSERT_TRUE(last->value());
    EXPECT_NEAR(*last->value(), static_cast<double>(file.value()->lengthFrames()) / 16000.0, 1e-6);

    Answer<Result<void, Error>> finalized;
    analyser->finalizeAndFinish(*last->value(), finalized.callback());
    ASSERT_TRUE(finalized.wait() && finalized.wait()->ok());
    auto end = collected.end.wait();
    ASSERT_TRUE(end && end->ok());
    auto results = collected.snapshot();
    ASSERT_FALSE(results.empty());
    double previousStart = -1;
    std::string text;
    for (const auto& r : results) {
        EXPECT_TRUE(r.isFinal);
        EXPECT_GT(r.range.start, previousStart);
        previousStart = r.range.start;
        text += r.text;
    }
    EXPECT_FALSE(text.empty());
}

TEST_F(PocketSphinxSpeechTest, TheOriginalRateOfAFileIsConvertedToo) {
    TALVORA_REQUIRE_SPOKEN_AUDIO();
    auto file = open(testing::spokenAudio()->original); // as espeak-ng wrote it
    ASSERT_TRUE(file.ok());
    EXPECT_NE(file.value()->sampleRate(), 16000.0);
    auto analyser = analyzer();
    Collected collected;
    collected.attach(*analyser);
    Answer<Result<std::optional<double>, Error>> analysed;
    analyser->analyzeSequence(file.value(), analysed.callback());
    ASSERT_TRUE(analysed.wait() && analysed.wait()->ok());
    Answer<Result<void, Error>> finalized;
    analyser->finalizeAndFinish(0, finalized.callback());
    ASSERT_TRUE(finalized.wait() && finalized.wait()->ok());
    EXPECT_FALSE(collected.snapshot().empty());
}

TEST_F(PocketSphinxSpeechTest, StreamingGivesVolatileThenFinalResultsAndTheDecoderIsKeptForTheNextSession) {
    TALVORA_REQUIRE_SPOKEN_AUDIO();
    auto analyser = analyzer(true);
    Collected collected;
    collected.attach(*analyser);
    EXPECT_FALSE(analyser->yieldInput({1, 2, 3})); // not started yet
    EXPECT_EQ(analyser->bestAvailableAudioFormat(), (SpeechAudioFormat{16000, 1}));
    EXPECT_TRUE(analyser->setContext({"Talvora"}).ok()); // accepted, not used
    Answer<Result<void, Error>> started;
    analyser->start(started.callback());
    ASSERT_TRUE(started.wait() && started.wait()->ok());

    auto wav = WavFileReader::read(testing::spokenAudio()->file16k);
    ASSERT_TRUE(wav.ok());
    auto floats = wav->monoFloatSamples();
    EXPECT_EQ(analyser->analysedSeconds(), 0.0);
    for (size_t offset = 0; offset < floats.size(); offset += 1600) {
        std::vector<std::int16_t> block;
        for (size_t i = offset; i < std::min(floats.size(), offset + 1600); ++i)
            block.push_back(static_cast<std::int16_t>(std::lround(floats[i] * 32767.0f)));
        EXPECT_TRUE(analyser->yieldInput(std::move(block)));
    }
    analyser->finishInput();
    EXPECT_FALSE(analyser->yieldInput({1}));
    Answer<Result<void, Error>> finalized;
    analyser->finalizeAndFinishThroughEndOfInput(finalized.callback());
    ASSERT_TRUE(finalized.wait() && finalized.wait()->ok());
    ASSERT_TRUE(collected.end.wait());
    // How far it got, which tells a slow analyser from a stuck one: all of the input by now.
    ASSERT_TRUE(analyser->analysedSeconds());
    EXPECT_NEAR(*analyser->analysedSeconds(), static_cast<double>(floats.size()) / 16000.0, 1e-6);

    auto results = collected.snapshot();
    ASSERT_FALSE(results.empty());
    EXPECT_FALSE(results.front().isFinal);
    EXPECT_TRUE(results.back().isFinal);

    // The decoder went back to the pool: the next analyser starts without loading the model again.
    auto next = analyzer(true);
    Answer<Result<void, Error>> nextStarted;
    next->start(nextStarted.callback());
    ASSERT_TRUE(nextStarted.wait() && nextStarted.wait()->ok());
}

TEST_F(PocketSphinxSpeechTest, CancellingStopsAFileAnalysisAndEndsTheResults) {
    TALVORA_REQUIRE_SPOKEN_AUDIO();
    // A long file: the sentence many times over.
    auto wav = WavFileReader::read(testing::spokenAudio()->file16k);
    ASSERT_TRUE(wav.ok());
    std::vector<std::int16_t> longAudio;
    for (int i = 0; i < 30; ++i)
        for (float v : wav->monoFloatSamples())
            longAudio.push_back(static_cast<std::int16_t>(std::lround(v * 32767.0f)));
    testing::TempDir folder;
    testing::writeWav(folder / "long.wav", longAudio, 16000);
    auto file = open(folder / "long.wav");
    ASSERT_TRUE(file.ok());

    auto analyser = analyzer();
    Collected collected;
    collected.attach(*analyser);
    Answer<Result<std::optional<double>, Error>> analysed;
    analyser->analyzeSequence(file.value(), analysed.callback());
    Answer<bool> cancelled;
    auto done = cancelled.callback();
    analyser->cancelAndFinishNow([done] { done(true); });
    auto result = analysed.wait();
    ASSERT_TRUE(result);
    // Either the cancellation caught it on the way, or it had not begun.
    if (!result->ok()) {
        EXPECT_TRUE(result->error().isCancellation());
    }
    EXPECT_TRUE(cancelled.wait());
    auto end = collected.end.wait();
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->error().isCancellation());
    Answer<Result<void, Error>> finalized;
    analyser->finalizeAndFinish(0, finalized.callback());
    EXPECT_TRUE(finalized.wait()->error().isCancellation());
}

} // namespace
} // namespace talvora
