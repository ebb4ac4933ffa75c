// Doubled words as real prose has them: every passage of Debian's English text packages in which a word
// follows itself (tests/data/doubles, collected once from the packages), through the rule chain as the
// controller runs it, in three shapes: as written, as the speech analyser writes it (lower case, no
// punctuation, where "fix it, it works" becomes "fix it it works"), and in sentence case; and into an
// editor, a chat and a terminal. A meant double keeps every word; a typing error or written hesitation
// of a short function word ("the the article") is a stutter and is written once.
#include "postprocessing/CleanupCorpusSupport.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using cleanupcorpus::analyserShape;
using cleanupcorpus::comparedWords;
using cleanupcorpus::KeptFigures;
using cleanupcorpus::kShapes;
using cleanupcorpus::measureKept;

std::vector<std::string> passages(const std::string& name) {
    const fs::path file = fs::path(testing::paths::sourceDir()) / "tests" / "data" / "doubles" / name;
    std::ifstream in(file);
    EXPECT_TRUE(in) << "cannot read " << file;
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') out.push_back(line);
    return out;
}

TEST(DoubledWordCorpusTest, MeantDoublesOfRealProseKeepEveryWordInEveryShapeAndDestination) {
    const std::vector<std::string> written = passages("grammatical.txt");
    ASSERT_GE(written.size(), 200u);
    std::cout << written.size() << " passages of real prose with a doubled word, kept whole:\n";
    for (const auto& shape : kShapes) {
        std::vector<std::string> shaped;
        for (const auto& passage : written) shaped.push_back(shape.make(passage));
        for (const auto& destination : cleanupcorpus::kDestinations) {
            SCOPED_TRACE(std::string(shape.name) + ", " + destination.name);
            const KeptFigures figures = measureKept(shaped, &destination);
            std::cout << "  " << shape.name << ", " << destination.name << ": " << figures.kept << "/"
                      << figures.sentences << "\n"
                      << figures.report;
            // The passages the chain still changes: as written, the punctuation repair joins "kind
            // of...off the wall" into one word. Lower it when the chain improves; never raise it to let
            // a new fault through.
            const size_t knownMisses = shape.make == &cleanupcorpus::asWritten ? 1 : 0;
            EXPECT_LE(figures.sentences - figures.kept, knownMisses) << figures.report;
        }
    }
}

// The doubles of the same collection that are not meant, typing errors and written hesitations, as a
// speaker would stutter them: a stutter of a short function word is written once, where the analyser
// writes it twice in a row ("the the article", "this ... this is" without its marks).
TEST(DoubledWordCorpusTest, StutteredShortFunctionWordsAreWrittenOnce) {
    const std::vector<std::string> stutters = passages("stutters.txt");
    ASSERT_GE(stutters.size(), 5u);
    const auto& safe = TranscriptTidier::safelyCollapsibleWords;
    size_t writtenOnce = 0, total = 0;
    for (const auto& passage : stutters) {
        for (const auto& shape : kShapes) {
            const std::string said = shape.make(passage);
            SCOPED_TRACE(said);
            // The words as said, with the repeat written once where only white space parts them.
            std::vector<std::string> expected;
            std::string previousRun;
            for (const auto& run : cleanupcorpus::splitWords(said)) {
                const std::string key = SelfCorrectionResolver::normalize(run);
                const bool repeat =
                    !previousRun.empty() && key == SelfCorrectionResolver::normalize(previousRun) &&
                    std::all_of(previousRun.begin(), previousRun.end(),
                                [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }) &&
                    std::find(safe.begin(), safe.end(), key) != safe.end();
                if (!key.empty() && !repeat) expected.push_back(key);
                previousRun = run;
            }
            const RuleChain::Outcome outcome = RuleChain::run(said, EmojiPolicy::Never, {});
            ++total;
            if (comparedWords(outcome.basicText) == expected) ++writtenOnce;
            EXPECT_EQ(comparedWords(outcome.basicText), expected) << outcome.basicText;
        }
    }
    std::cout << "stutters written once: " << writtenOnce << "/" << total << " (" << stutters.size()
              << " passages in three shapes)\n";
}

// Stutters as people make them in ordinary dictation, each with the words meant: at the end of a
// question, after a relative clause, at a sentence's start and in the middle of a phrase. Each comes out
// clean through the rule chain as written and as the speech analyser writes it.
TEST(DoubledWordCorpusTest, NaturalStuttersComeOutClean) {
    struct Case {
        const char* said;
        const char* meant;
    };
    const Case cases[] = {
        {"Can you send me the the file before lunch?", "Can you send me the file before lunch?"},
        {"I I don't know what happened.", "I don't know what happened."},
        {"We were were going to call you.", "We were going to call you."},
        {"What are you looking at at?", "What are you looking at?"},
        {"Who are you talking to to?", "Who are you talking to?"},
        {"The people who work here are at at the meeting.", "The people who work here are at the meeting."},
        {"The book that sits on my desk is for for you.", "The book that sits on my desk is for you."},
        {"It it was a long day.", "It was a long day."},
        {"She she said she would come.", "She said she would come."},
        {"And and then we drove home.", "And then we drove home."},
        {"I need to to finish this report.", "I need to finish this report."},
        {"They they never called back.", "They never called back."},
        {"Who was she waiting for for?", "Who was she waiting for?"},
        {"The students who failed the test are at at a disadvantage.",
         "The students who failed the test are at a disadvantage."},
        {"The guy who sold me the bike was was really nice.", "The guy who sold me the bike was really nice."},
        {"Did you you see that?", "Did you see that?"},
        {"We went to to the beach on Saturday.", "We went to the beach on Saturday."},
        {"It's a a good idea.", "It's a good idea."},
        {"Give it to the the girl upstairs.", "Give it to the girl upstairs."},
        {"I was was so tired.", "I was so tired."},
        {"The dog that barks all night is is ours.", "The dog that barks all night is ours."},
        {"The woman who called you is is on the phone.", "The woman who called you is on the phone."},
        {"Which one are you thinking of of?", "Which one are you thinking of?"},
        {"The neighbours who moved here last week are at at home today.",
         "The neighbours who moved here last week are at home today."},
        {"What is this cake made of of?", "What is this cake made of?"},
    };
    for (auto make : {&cleanupcorpus::asWritten, &cleanupcorpus::analyserShape}) {
        size_t clean = 0;
        for (const auto& c : cases) {
            const std::string said = make(c.said);
            const RuleChain::Outcome outcome = RuleChain::run(said, EmojiPolicy::Never, {});
            const bool ok = comparedWords(outcome.basicText) == comparedWords(make(c.meant));
            clean += ok ? 1 : 0;
            EXPECT_TRUE(ok) << said << " -> " << outcome.basicText;
        }
        std::cout << "natural stutters clean ("
                  << (make == &cleanupcorpus::asWritten ? "as written" : "lower case without punctuation")
                  << "): " << clean << "/" << std::size(cases) << "\n";
    }
}

} // namespace
} // namespace talvora
