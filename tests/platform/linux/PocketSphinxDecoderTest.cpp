#include "platform/linux/PocketSphinxDecoder.h"

#include "SpeechFixtures.h"
#include "foundation/Text.h"
#include "platform/linux/PocketSphinxSpeech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace talvora {
namespace {

TEST(PocketSphinxDecoder, FillersAndPronunciationVariantsAreNotWords) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"hello", "hello"}, {"read(2)", "read"}, {"<s>", ""},    {"</s>", ""},       {"<sil>", ""},
        {"[NOISE]", ""},    {"++BREATH++", ""},  {"(2)", "(2)"}, {"don't", "don't"}, {"", ""},
    };
    for (const auto& [segment, word] : cases)
        EXPECT_EQ(PocketSphinxDecoder::spokenWord(segment), word) << segment;
}

TEST(PocketSphinxDecoder, SettledWordsAreWrittenAsASentence) {
    struct Case {
        const char* words;
        const char* locale;
        const char* sentence;
    };
    const Case cases[] = {
        {"hello world", "en-US", "Hello world."},
        {"i think i'm right and i'll say so", "en-US", "I think I'm right and I'll say so."},
        {"yes i", "en-GB", "Yes I."},
        {"if it is icy", "en-US", "If it is icy."},                       // only the pronoun, not every "i"
        {"it is i", "fr-FR", "It is i."},                                 // the pronoun rule is English only
        {"\xc3\xa9t\xc3\xa9 chaud", "fr-FR", "\xc3\x89t\xc3\xa9 chaud."}, // a capital beyond ASCII
        {"one", "en-US", "One."},
        {"", "en-US", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PocketSphinxDecoder::asSentence(c.words, c.locale), c.sentence) << c.words;
}

class PocketSphinxDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto models = PocketSphinxModel::scan(PocketSphinxSpeech::defaultModelDirectory());
        if (models.empty())
            GTEST_SKIP() << "no PocketSphinx model installed (test.sh installs pocketsphinx-en-us)";
        auto loaded = PocketSphinxDecoder::load(models.front());
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        decoder = std::move(loaded.value());
    }
    // The sentence at 16 kHz, read back from the fixture file.
    std::vector<std::int16_t> sentence() {
        auto wav = WavFileReader::read(testing::spokenAudio()->file16k);
        EXPECT_TRUE(wav.ok());
        std::vector<std::int16_t> samples;
        for (float v : wav->monoFloatSamples())
            samples.push_back(static_cast<std::int16_t>(std::lround(v * 32767.0f)));
        return samples;
    }
    // Feeds the samples in 0.1 s pieces, as a live stream arrives.
    std::vector<SpeechTranscriptionResult> decode(const std::vector<std::int16_t>& samples,
                                                  bool volatileResults) {
        std::vector<SpeechTranscriptionResult> results;
        EXPECT_TRUE(decoder->beginStream().ok());
        for (size_t offset = 0; offset < samples.size(); offset += 1600) {
            const size_t count = std::min<size_t>(1600, samples.size() - offset);
            auto processed =
                decoder->process(std::span(samples.data() + offset, count), volatileResults, results);
            EXPECT_TRUE(processed.ok());
        }
        EXPECT_TRUE(decoder->endStream(results).ok());
        return results;
    }

    std::unique_ptr<PocketSphinxDecoder> decoder;
};

TEST_F(PocketSphinxDecoderTest, SpeechGivesVolatileGuessesThenFinalWordsWithIncreasingTimes) {
    TALVORA_REQUIRE_SPOKEN_AUDIO();
    auto results = decode(sentence(), true);
    std::vector<SpeechTranscriptionResult> finals;
    int volatileCount = 0;
    for (const auto& r : results) {
        if (r.isFinal)
            finals.push_back(r);
        else
            ++volatileCount;
    }
    EXPECT_GT(volatileCount, 1);
    ASSERT_FALSE(finals.empty());
    double previousEnd = 0;
    for (const auto& r : results) {
        // Guesses stay as heard: small letters, no full stop.
        if (r.isFinal) continue;
        EXPECT_EQ(r.text, text::lowercased(r.text));
        EXPECT_NE(r.text.back(), '.');
    }
    for (size_t i = 0; i < finals.size(); ++i) {
        const auto& settled = finals[i];
        EXPECT_FALSE(settled.text.empty());
        EXPECT_EQ(settled.text[0] == ' ', i > 0); // later finals carry their separating space
        // Each settled utterance reads as a sentence.
        const std::string sentence(text::trimmed(settled.text));
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(sentence.front()))) << sentence;
        EXPECT_EQ(sentence.back(), '.') << sentence;
        ASSERT_FALSE(settled.words.empty());
        // The word segments are the sentence's words as written in it.
        std::string joined;
        for (const auto& word : settled.words) joined += (joined.empty() ? "" : " ") + word.text;
        EXPECT_EQ(joined, sentence);
        for (const auto& word : settled.words) {
            EXPECT_FALSE(word.text.empty());
            EXPECT_GE(word.range.start, previousEnd - 1e-9);
            EXPECT_GT(word.range.duration, 0.0);
            previousEnd = word.range.end();
        }
    }
    // The words lie within the audio: 0.3 s of silence, the sentence, 0.8 s of silence.
    const double length = static_cast<double>(sentence().size()) / 16000.0;
    EXPECT_GT(finals.front().words.front().range.start, 0.1);
    EXPECT_LT(previousEnd, length);
}

TEST_F(PocketSphinxDecoderTest, WithoutVolatileResultsOnlyFinalOnesComeAndSilenceGivesNone) {
    TALVORA_REQUIRE_SPOKEN_AUDIO();
    for (const auto& r : decode(sentence(), false)) EXPECT_TRUE(r.isFinal);
    EXPECT_TRUE(decode(std::vector<std::int16_t>(16000, 0), true).empty());
}

TEST_F(PocketSphinxDecoderTest, APauseBetweenSentencesSettlesTheFirstOne) {
    TALVORA_REQUIRE_SPOKEN_AUDIO();
    auto once = sentence();
    auto twice = once;
    twice.insert(twice.end(), 16000, 0); // a second of silence
    twice.insert(twice.end(), once.begin(), once.end());
    int finals = 0;
    for (const auto& r : decode(twice, false)) finals += r.isFinal ? 1 : 0;
    EXPECT_GE(finals, 2);
}

TEST_F(PocketSphinxDecoderTest, WordTimesCountFromTheStartOfEachInput) {
    TALVORA_REQUIRE_SPOKEN_AUDIO();
    auto once = sentence(); // 0.3 s of silence, the sentence, 0.8 s of silence
    auto twice = once;
    twice.insert(twice.end(), 32000, 0); // two seconds of silence
    const double secondStart = static_cast<double>(twice.size()) / 16000.0;
    twice.insert(twice.end(), once.begin(), once.end());
    const double length = static_cast<double>(twice.size()) / 16000.0;
    // The same decoder twice: what it heard before does not move the next input's times.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::vector<SpeechWordSegment> words;
        for (const auto& r : decode(twice, false)) words.insert(words.end(), r.words.begin(), r.words.end());
        ASSERT_GE(words.size(), 4u);
        EXPECT_GT(words.front().range.start, 0.1);
        EXPECT_LT(words.front().range.start, 1.0);
        // The sentence after the pause is heard where it is, not its utterance's start later.
        const auto after = std::find_if(words.begin(), words.end(),
                                        [&](const auto& w) { return w.range.start > secondStart - 0.3; });
        ASSERT_NE(after, words.end());
        EXPECT_LT(after->range.start, secondStart + 1.0);
        EXPECT_LE(words.back().range.end(), length);
    }
}

// A stream's words do not depend on what the decoder heard before it, nor on its being freshly loaded
// (the first dictation after a start): the same recording reads the same each time.
TEST_F(PocketSphinxDecoderTest, TheSameRecordingReadsTheSameWhateverTheDecoderHeardBefore) {
    TALVORA_REQUIRE_SPOKEN_AUDIO();
    testing::TempDir folder;
    ASSERT_TRUE(testing::synthesise("the meeting starts at ten please bring the quarterly report",
                                    folder / "meeting.wav"));
    auto wav = WavFileReader::read(folder / "meeting.wav");
    ASSERT_TRUE(wav.ok());
    std::vector<float> spoken = wav->monoFloatSamples();
    const int rate = static_cast<int>(wav->format.sampleRate);
    spoken.insert(spoken.begin(), static_cast<size_t>(rate * 3 / 10), 0.0f);
    spoken.insert(spoken.end(), static_cast<size_t>(rate * 8 / 10), 0.0f);
    const auto meeting = testing::resampleToInt16(spoken, rate, 16000);
    auto scaled = [](std::vector<std::int16_t> samples, float gain) {
        for (auto& sample : samples)
            sample = static_cast<std::int16_t>(std::clamp(std::lround(sample * gain), -32768L, 32767L));
        return samples;
    };
    auto finalText = [&](const std::vector<std::int16_t>& samples) {
        std::string text;
        for (const auto& r : decode(samples, true))
            if (r.isFinal) text += r.text;
        return text;
    };

    const std::string first = finalText(meeting); // freshly loaded
    EXPECT_FALSE(first.empty());
    finalText(scaled(sentence(), 0.1f)); // a quiet microphone
    EXPECT_EQ(finalText(meeting), first);
    finalText(scaled(sentence(), 3.0f)); // a loud one
    EXPECT_EQ(finalText(meeting), first);
    EXPECT_EQ(finalText(meeting), first);
}

TEST_F(PocketSphinxDecoderTest, AnAbortedStreamLeavesTheDecoderReadyForTheNext) {
    TALVORA_REQUIRE_SPOKEN_AUDIO();
    auto samples = sentence();
    std::vector<SpeechTranscriptionResult> ignored;
    ASSERT_TRUE(decoder->beginStream().ok());
    ASSERT_TRUE(decoder->process(std::span(samples.data(), samples.size() / 2), true, ignored).ok());
    decoder->abortStream();
    EXPECT_FALSE(decoder->inStream());
    std::vector<SpeechTranscriptionResult> none;
    EXPECT_FALSE(decoder->process(std::span(samples.data(), 10), true, none).ok()); // no stream to feed
    bool anyFinal = false;
    for (const auto& r : decode(samples, false)) anyFinal |= r.isFinal;
    EXPECT_TRUE(anyFinal);
}

} // namespace
} // namespace talvora
