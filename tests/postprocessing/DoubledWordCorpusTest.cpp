// Doubled words as real prose has them: every passage of Debian's English text packages in which a word
// follows itself (tests/data/doubles, collected once from the packages), through the rule chain as the
// controller runs it, in two shapes: as written, and as the speech analyser writes it (lower case, no
// punctuation, where "fix it, it works" becomes "fix it it works"). A meant double keeps every word; a
// typing error or written hesitation of a short function word ("the the article") is a stutter and is
// written once.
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

TEST(DoubledWordCorpusTest, MeantDoublesOfRealProseKeepEveryWordInBothShapes) {
    const std::vector<std::string> written = passages("grammatical.txt");
    ASSERT_GE(written.size(), 200u);
    std::vector<std::string> spoken;
    for (const auto& passage : written) spoken.push_back(analyserShape(passage));
    const KeptFigures asWritten = measureKept(written);
    const KeptFigures asSpoken = measureKept(spoken);
    std::cout << written.size()
              << " passages of real prose with a doubled word\nas written: " << asWritten.kept << "/"
              << asWritten.sentences << " kept whole\n"
              << asWritten.report << "as the speech analyser writes them: " << asSpoken.kept << "/"
              << asSpoken.sentences << " kept whole\n"
              << asSpoken.report;
    // The passages the chain still changes, in each shape: as written, the punctuation repair joins
    // "kind of...off the wall" into one word. Lower them when the chain improves; never raise them to
    // let a new fault through.
    constexpr size_t kKnownMissesAsWritten = 1;
    constexpr size_t kKnownMissesAsSpoken = 0;
    EXPECT_LE(asWritten.sentences - asWritten.kept, kKnownMissesAsWritten) << asWritten.report;
    EXPECT_LE(asSpoken.sentences - asSpoken.kept, kKnownMissesAsSpoken) << asSpoken.report;
}

// The doubles of the same collection that are not meant, typing errors and written hesitations, as a
// speaker would stutter them: a stutter of a short function word is written once, where the analyser
// writes it twice in a row ("the the article", "this ... this is" without its marks).
TEST(DoubledWordCorpusTest, StutteredShortFunctionWordsAreWrittenOnce) {
    const std::vector<std::string> stutters = passages("stutters.txt");
    ASSERT_GE(stutters.size(), 5u);
    const auto& safe = TranscriptTidier::safelyCollapsibleWords;
    for (const auto& passage : stutters) {
        for (const std::string& shape : {passage, analyserShape(passage)}) {
            SCOPED_TRACE(shape);
            // The words as said, with the repeat written once where only white space parts them.
            std::vector<std::string> expected;
            std::string previousRun;
            for (const auto& run : cleanupcorpus::splitWords(shape)) {
                const std::string key = SelfCorrectionResolver::normalize(run);
                const bool repeat =
                    !previousRun.empty() && key == SelfCorrectionResolver::normalize(previousRun) &&
                    std::all_of(previousRun.begin(), previousRun.end(),
                                [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }) &&
                    std::find(safe.begin(), safe.end(), key) != safe.end();
                if (!key.empty() && !repeat) expected.push_back(key);
                previousRun = run;
            }
            const RuleChain::Outcome outcome = RuleChain::run(shape, EmojiPolicy::Never, {});
            EXPECT_EQ(comparedWords(outcome.basicText), expected) << outcome.basicText;
        }
    }
}

} // namespace
} // namespace talvora
