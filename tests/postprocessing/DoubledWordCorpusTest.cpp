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

} // namespace
} // namespace talvora
