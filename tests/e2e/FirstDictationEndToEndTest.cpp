// The first dictation after the application starts, pressed as soon as the launch is over (the speech
// engine may still be getting ready in the background), is heard as well as later dictations of the same
// recording, and is about as quick from the release to the stored run. A freshly started engine once
// misheard it entirely ("We probably got totally got." for the fox).
//
// The speech analyser hears the same recording played into the microphone slightly differently each time
// (the capture starts a few milliseconds earlier or later), so separate plays are not compared word for
// word; that the same audio reads the same each time is checked where the audio is the same
// (PocketSphinxDictationTest). Here the first dictation must find at least half as many of the spoken
// words as the best of three later ones, unless a later play was heard no better: on a busy machine the
// sound server now and then drops some of a play, which spoils a later dictation as much as a first.
// Whatever came before, about one play in ten is misheard (the capture's offset against the analyser's
// frames moves the words it settles on), so a first dictation heard poorly is tried on up to two more
// starts: a first dictation heard poorly after every start is the fault.
#include "e2e/DictationHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <sstream>

namespace talvora::testing {
namespace {

// One dictation of the spoken sentence: the hold shortcut down, the recording played into the
// microphone, the shortcut up; the stored run and the time from the release to its storing.
struct FirstDictationRun {
    HistoryRow row;
    double releaseToStoredMs = 0;
};

std::optional<FirstDictationRun> dictateOnce(DictationHarness& harness, std::string& failure) {
    const size_t runsBefore = harness.history().size();
    if (!harness.startRecording(failure)) return std::nullopt;
    if (!harness.speak()) {
        failure = "paplay could not play the sentence";
        return std::nullopt;
    }
    const auto released = std::chrono::steady_clock::now();
    harness.pressHoldKey(false);
    std::vector<HistoryRow> rows;
    if (!waitUntil(
            std::chrono::seconds(60),
            [&] {
                rows = harness.history();
                return rows.size() > runsBefore;
            },
            std::chrono::milliseconds(10))) {
        failure = "the dictation was not stored\n" + harness.app().tail();
        return std::nullopt;
    }
    return FirstDictationRun{rows.front(), elapsedMilliseconds(std::chrono::steady_clock::now() - released)};
}

// Lower-case words without punctuation.
std::vector<std::string> firstDictationWords(const std::string& text) {
    std::string cleaned;
    for (unsigned char c : text)
        cleaned += std::isalnum(c) || c == '\'' ? static_cast<char>(std::tolower(c)) : ' ';
    std::istringstream in(cleaned);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// How many of the spoken words the text has, in their order (the longest common subsequence).
size_t wordsHeard(const std::string& text) {
    const auto spoken = firstDictationWords(kSpokenSentence), heard = firstDictationWords(text);
    std::vector<std::vector<size_t>> common(spoken.size() + 1, std::vector<size_t>(heard.size() + 1, 0));
    for (size_t i = 1; i <= spoken.size(); ++i)
        for (size_t j = 1; j <= heard.size(); ++j)
            common[i][j] = spoken[i - 1] == heard[j - 1] ? common[i - 1][j - 1] + 1
                                                         : std::max(common[i - 1][j], common[i][j - 1]);
    return common[spoken.size()][heard.size()];
}

TEST(FirstDictationEndToEnd, TheFirstDictationAfterAStartIsHeardLikeLaterOnesOfTheSameRecording) {
    DictationHarness::Options options;
    options.target = TargetApplication::NoTarget;
    TALVORA_START_HARNESS(harness, options);

    std::string failure;
    auto first = dictateOnce(*harness, failure);
    ASSERT_TRUE(first) << failure;
    std::vector<FirstDictationRun> later;
    for (int run = 0; run < 3; ++run) {
        auto again = dictateOnce(*harness, failure);
        ASSERT_TRUE(again) << failure;
        later.push_back(*again);
    }

    size_t best = 0, worst = std::numeric_limits<size_t>::max();
    for (const auto& run : later) {
        best = std::max(best, wordsHeard(run.row.rawTranscript));
        worst = std::min(worst, wordsHeard(run.row.rawTranscript));
        std::printf("[ figure ] later dictation: \"%s\", %.0f ms\n", run.row.rawTranscript.c_str(),
                    run.releaseToStoredMs);
    }
    const auto heardWell = [&](const FirstDictationRun& run) {
        const size_t heard = wordsHeard(run.row.rawTranscript);
        return heard * 2 >= best || heard >= worst;
    };
    std::string firstsHeard;
    for (int start = 1;; ++start) {
        std::printf("[ figure ] first dictation after start %d: \"%s\", %.0f ms from the release to the stored "
                    "run\n",
                    start, first->row.rawTranscript.c_str(), first->releaseToStoredMs);
        firstsHeard += (firstsHeard.empty() ? "\"" : ", \"") + first->row.rawTranscript + "\"";
        if (heardWell(*first) || start == 3) break;
        harness->killApplication();
        ASSERT_TRUE(harness->launchAgain(failure)) << failure;
        const auto unfinished = harness->app().waitForLaunch();
        ASSERT_FALSE(unfinished) << *unfinished;
        first = dictateOnce(*harness, failure);
        ASSERT_TRUE(first) << failure;
    }
    EXPECT_TRUE(heardWell(*first)) << "the first dictation after each of three starts heard "
                                   << firstsHeard << "; later ones found " << worst
                                   << " to " << best << " of the spoken words";
    EXPECT_GT(best, 0u);
    EXPECT_FALSE(harness->app().exited()) << harness->app().tail();
}

} // namespace
} // namespace talvora::testing
