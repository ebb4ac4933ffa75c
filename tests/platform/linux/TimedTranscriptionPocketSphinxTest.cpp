// A meeting track transcribed by PocketSphinx on this machine: espeak-ng speech, a pause, the speech
// again. PocketSphinx's words may be wrong, so the times and the shape of the runs are checked.

#include "Meetings/MeetingTranscriptMerger.h"
#include "Meetings/TimedTranscription.h"
#include "SpeechFixtures.h"
#include "foundation/ManualScheduler.h"
#include "foundation/Text.h"
#include "platform/fake/FakeSystemLocale.h"
#include "platform/linux/PocketSphinxSpeech.h"

#include <gtest/gtest.h>

#include <chrono>

namespace talvora {
namespace {

// The analysers' threads hand their answers to the scheduler and may still be leaving post() when the
// test has its answer: the scheduler outlives the test instead of racing their exit.
ManualScheduler& transcriptionScheduler() {
    static auto* scheduler = new ManualScheduler;
    return *scheduler;
}

TEST(TimedTranscriptionPocketSphinx, ASpokenTrackGivesRunsWithIncreasingTimesInsideTheAudio) {
    PocketSphinxSpeech speech;
    if (!speech.isTranscriberAvailable())
        GTEST_SKIP() << "no PocketSphinx model installed (test.sh installs pocketsphinx-en-us)";
    TALVORA_REQUIRE_SPOKEN_AUDIO();

    // The sentence (with 0.3 s of silence before and 0.8 s after), 2 s of silence, the sentence again.
    auto wav = WavFileReader::read(testing::spokenAudio()->file16k);
    ASSERT_TRUE(wav.ok());
    std::vector<std::int16_t> once;
    for (float v : wav->monoFloatSamples())
        once.push_back(static_cast<std::int16_t>(std::lround(v * 32767.0f)));
    std::vector<std::int16_t> track = once;
    track.insert(track.end(), 32000, 0);
    const double secondStart = static_cast<double>(track.size()) / 16000.0;
    track.insert(track.end(), once.begin(), once.end());
    const double length = static_cast<double>(track.size()) / 16000.0;
    talvora::testing::TempDir folder;
    const auto file = folder.path() / "mic.wav";
    testing::writeWav(file, track, 16000);

    ManualScheduler& scheduler = transcriptionScheduler();
    FakeSystemLocale systemLocale{"en-US"};
    SpeechAnalyzerEnvironment environment{speech, systemLocale, scheduler, "com.talvora.Talvora.dev"};
    std::optional<Result<std::vector<TimedWord>, Error>> runs;
    TimedTranscription(environment).transcribe(file, "auto", [&](auto r) { runs = std::move(r); });
    // Virtual time stands still, so no time limit fires; the real wait is bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!runs && std::chrono::steady_clock::now() < deadline) scheduler.waitForPosted(0.5);
    ASSERT_TRUE(runs);
    ASSERT_TRUE(runs->ok()) << runs->error().message;

    const auto& words = runs->value();
    ASSERT_GE(words.size(), 4u);
    double previousStart = 0;
    for (const TimedWord& word : words) {
        EXPECT_FALSE(word.text.empty());
        EXPECT_EQ(word.text, std::string(text::trimmed(word.text)));
        EXPECT_GE(word.start, previousStart) << word.text;
        EXPECT_GT(word.end, word.start) << word.text;
        EXPECT_LE(word.end, length + 1e-6) << word.text;
        previousStart = word.start;
    }
    EXPECT_GT(words.front().start, 0.1); // the silence before the speech
    EXPECT_LT(words.front().start, 1.0);
    EXPECT_GT(words.back().start, secondStart - 0.2); // the last word is in the second sentence
    // Written as sentences: a capital at the start, a full stop at each sentence's end.
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(words.front().text.front()))) << words.front().text;
    EXPECT_EQ(words.back().text.back(), '.') << words.back().text;

    // The pause between the sentences is longer than the gap: two lines of the user's.
    auto lines = MeetingTranscriptMerger::merge(words, {});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].speaker, MeetingSpeaker::you);
    EXPECT_LT(lines[0].end, secondStart);
    EXPECT_GT(lines[1].start, lines[0].end + MeetingTranscriptMerger::kPauseGap);
}

} // namespace
} // namespace talvora
