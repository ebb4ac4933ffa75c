// The basic cleanup measured on real text: a few thousand ordinary English sentences, taken from the
// fortune cookie files Debian ships (the test packages install them), go through the rule chain as the
// controller runs it. Every sentence whose words change is printed with the rule that changed them.
// Case, punctuation and removed filler words aside, a sentence must come out with every word.
#include "postprocessing/CleanupCorpusSupport.h"
#include "postprocessing/DeliveredWordsSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using cleanupcorpus::comparedWords;
using cleanupcorpus::culprit;
using cleanupcorpus::isPlainAscii;
using cleanupcorpus::splitWords;

const fs::path kFortunes = "/usr/share/games/fortunes";
// The files of plain prose (no verse, code, dialogue or ASCII art), read in this order.
const char* const kFiles[] = {"fortunes",  "wisdom",    "platitudes", "people",       "humorists",
                              "kids",      "food",      "love",       "pets",         "work",
                              "education", "men-women", "literature", "miscellaneous"};
constexpr size_t kSentences = 4000;
// Sentences whose words the chain changes today: a typing error, "a nice name for for a place", written
// once as the stutter it would be in speech. Lower it when the chain improves; never raise it to let a
// new fault through.
constexpr size_t kKnownMisses = 1;

// A fortune's prose: its lines up to the attribution, joined; empty for verse and indented layouts
// unless `indented` allows them.
std::string prose(const std::vector<std::string>& lines, bool indented) {
    std::string out;
    for (const auto& line : lines) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        if (line.compare(first, 2, "--") == 0) break;
        if (first > 0 && !indented) return {};
        if (!out.empty()) out += ' ';
        out += line.substr(first);
    }
    return out;
}

// Whether a sentence has one of the correction cues as whole words, in any case.
bool hasCue(const std::string& sentence) {
    std::string words = " ";
    for (const auto& word : splitWords(sentence)) words += SelfCorrectionResolver::normalize(word) + " ";
    return std::any_of(
        SelfCorrectionResolver::triggers.begin(), SelfCorrectionResolver::triggers.end(),
        [&](std::string_view cue) { return words.find(" " + std::string(cue) + " ") != std::string::npos; });
}

// Sentences end at ".", "!" or "?" (a closing quote or bracket may follow) before a space and a capital.
std::vector<std::string> sentencesOf(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '.' && text[i] != '!' && text[i] != '?') continue;
        size_t end = i + 1;
        while (end < text.size() && (text[end] == '"' || text[end] == '\'' || text[end] == ')')) ++end;
        size_t next = end;
        while (next < text.size() && text[next] == ' ') ++next;
        if (next == end || next >= text.size() ||
            !(std::isupper(static_cast<unsigned char>(text[next])) || text[next] == '"'))
            continue;
        out.push_back(text.substr(start, end - start));
        start = next;
        i = next;
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// An ordinary sentence: 5 to 40 words, mostly letters, some lower case, no speaker labels or markup.
bool isOrdinary(const std::string& sentence) {
    const auto words = splitWords(sentence);
    if (words.size() < 5 || words.size() > 40) return false;
    if (sentence.find_first_of(":<>{}[]|\\/_=*#@~^`") != std::string::npos) return false;
    size_t letters = 0, lower = 0, other = 0;
    for (char c : sentence) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            ++letters;
            if (std::islower(static_cast<unsigned char>(c))) ++lower;
        } else if (c != ' ') {
            ++other;
        }
    }
    return lower > letters / 2 && letters >= 4 * other;
}

// Calls `sentence` for every ordinary sentence of a fortune file, in file order.
template <class F> void eachSentence(const fs::path& file, bool indented, F&& sentence) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    auto take = [&] {
        const std::string text = prose(lines, indented);
        lines.clear();
        if (text.empty() || !isPlainAscii(text)) return;
        for (auto& s : sentencesOf(text))
            if (isOrdinary(s)) sentence(s);
    };
    for (std::string line; std::getline(in, line);) {
        if (line == "%")
            take();
        else
            lines.push_back(line);
    }
    take();
}

// The first sentences of the prose files, then every sentence of any file that has a correction cue
// in it ("I mean", "make that", "or rather"...): ordinary text is where cue words stand as grammar.
std::vector<std::string> corpus() {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const char* name : kFiles)
        eachSentence(kFortunes / name, false, [&](const std::string& s) {
            if (out.size() < kSentences && seen.insert(s).second) out.push_back(s);
        });
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kFortunes))
        if (entry.is_regular_file() && entry.path().extension().empty()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files)
        eachSentence(file, true, [&](const std::string& s) {
            if (hasCue(s) && seen.insert(s).second) out.push_back(s);
        });
    return out;
}

TEST(BasicCleanupCorpusTest, OrdinarySentencesKeepEveryWord) {
    ASSERT_TRUE(fs::exists(kFortunes / kFiles[0]))
        << "the corpus comes from Debian's fortune files: install the test packages of "
           "scripts/debian-packages.sh (fortunes, fortunes-min)";
    const std::vector<std::string> sentences = corpus();
    ASSERT_GE(sentences.size(), 3000u) << "too few ordinary sentences in " << kFortunes;
    const auto cues = std::count_if(sentences.begin(), sentences.end(), hasCue);

    size_t misses = 0;
    std::ostringstream report;
    for (const auto& sentence : sentences) {
        // As the controller runs basic cleanup with the default settings: no spoken emoji, no word
        // corrections.
        const RuleChain::Outcome outcome = RuleChain::run(sentence, EmojiPolicy::Never, {});
        if (!outcome.cancelled && !outcome.onlyFillers &&
            comparedWords(outcome.basicText) == comparedWords(sentence))
            continue;
        ++misses;
        report << "  [" << culprit(sentence, outcome) << "] " << sentence << "\n    -> " << outcome.basicText
               << "\n";
    }
    const double kept = 100.0 * double(sentences.size() - misses) / double(sentences.size());
    std::cout << sentences.size() << " sentences (" << cues << " with correction cues), " << misses
              << " changed (" << kept << " % kept whole)\n"
              << report.str();
    EXPECT_GE(kept, 99.5);
    EXPECT_LE(misses, kKnownMisses) << "sentences that lost or changed words:\n" << report.str();
}

// The same sentences through the whole chain into an editor, a chat and a terminal, in every cleanup and
// in the three shapes a transcript comes in.
TEST(BasicCleanupCorpusTest, OrdinarySentencesKeepEveryWordInEveryModeShapeAndContext) {
    if (!fs::exists(kFortunes / kFiles[0])) GTEST_SKIP() << "Debian's fortune files are not installed";
    const auto figures = cleanupcorpus::measureDelivered(corpus());
    std::cout << "words kept whole:\n" << figures.table << figures.report;
    EXPECT_LE(figures.worst, kKnownMisses) << "sentences that lost or changed words:\n" << figures.report;
}

// Ordinary sentences of the kinds that lost a word at a sentence's end, before a hyphenated word, in a
// quotation, in a conditional with a count, and next to "at sign" and "slash": every word is delivered,
// in every cleanup, shape and destination.
TEST(BasicCleanupCorpusTest, SentencesWithDoublesQuotedFillersCountsAndMarksKeepEveryWord) {
    const std::vector<std::string> sentences = {
        "It's the town we grew up in in.",
        "That's the account I logged in in.",
        "Move it back to to-do.",
        "Most of them teach at at-risk schools.",
        "If you give me three reasons to go, I will.",
        "We wrote five bullet points about the launch.",
        "Put an at sign before the domain.",
        "The at sign goes between the name and the domain.",
        "Ask at e.g. the front desk.",
        "I usually run slash jog in the park.",
    };
    const auto figures = cleanupcorpus::measureDelivered(sentences);
    std::cout << "words kept whole:\n" << figures.table << figures.report;
    EXPECT_EQ(figures.worst, 0u) << figures.report;
    // A filler that is the whole of a quotation is mentioned (the measure above leaves fillers out). Only
    // the quotation marks tell it, so only as written: the analyser's shape has none.
    for (const char* quoted :
         {"She wrote \"uh\" on the whiteboard.", "He typed \u201Cum\u201D into the search box."}) {
        const RuleChain::Outcome outcome = RuleChain::run(quoted, EmojiPolicy::Never, {});
        EXPECT_EQ(outcome.basicText, quoted);
        EXPECT_EQ(outcome.smartInput, quoted);
    }
}

} // namespace
} // namespace talvora
