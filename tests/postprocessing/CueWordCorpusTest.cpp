// The basic cleanup measured on ordinary speech that contains the words of correction cues ("no",
// "wait", "sorry", "I mean", "make that", "scratch that", "never mind") or a doubled word, and on real
// self-corrections. The ordinary sentences are the usage examples of the English lexical database
// Debian ships (the test packages install it), each in two shapes: as written, and as the speech
// analyser writes it (lower case, no punctuation). Every sentence whose words change is printed with
// the rule that changed them; every correction with what became of it.
#include "postprocessing/CleanupCorpusSupport.h"
#include "postprocessing/DeliveredWordsSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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
using cleanupcorpus::analyserShape;
using cleanupcorpus::comparedWords;
using cleanupcorpus::KeptFigures;
using cleanupcorpus::measureKept;

const fs::path kLexicon = "/usr/share/wordnet";
const char* const kLexiconFiles[] = {"data.noun", "data.verb", "data.adj", "data.adv"};
// The words of the cues, and "make that" as a pair.
const char* const kCueWords[] = {"no",    "wait", "sorry",  "mean",     "meant",  "scratch", "forget",
                                 "never", "mind", "rather", "actually", "cancel", "delete",  "nevermind"};

// The usage examples of one file of the lexicon: the quoted sentences of each entry's gloss.
std::vector<std::string> lexiconExamples(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const size_t gloss = line.find(" | ");
        if (line.starts_with("  ") || gloss == std::string::npos) continue; // the licence at the top
        for (size_t open = line.find('"', gloss); open != std::string::npos;) {
            const size_t close = line.find('"', open + 1);
            if (close == std::string::npos) break;
            out.push_back(line.substr(open + 1, close - open - 1));
            open = line.find('"', close + 1);
        }
    }
    return out;
}

// An ordinary sentence: 3 to 40 words of plain text, mostly lower case, no quoted dialogue or markup.
bool isOrdinaryExample(const std::string& sentence) {
    const auto words = cleanupcorpus::splitWords(sentence);
    if (words.size() < 3 || words.size() > 40 || !cleanupcorpus::isPlainAscii(sentence)) return false;
    if (sentence.find_first_of("`<>{}[]|\\/_=*#@~^") != std::string::npos) return false;
    size_t letters = 0, lower = 0;
    for (char c : sentence) {
        if (!std::isalpha(static_cast<unsigned char>(c))) continue;
        ++letters;
        if (std::islower(static_cast<unsigned char>(c))) ++lower;
    }
    return lower > letters / 2;
}

// Whether a sentence has a cue word, "make that", or a word said twice in a row.
bool hasCueWordOrDouble(const std::string& sentence) {
    const auto words = comparedWords(sentence);
    for (size_t i = 0; i < words.size(); ++i) {
        if (std::find(std::begin(kCueWords), std::end(kCueWords), words[i]) != std::end(kCueWords))
            return true;
        if (i + 1 < words.size() &&
            (words[i] == words[i + 1] || (words[i] == "make" && words[i + 1] == "that")))
            return true;
    }
    return false;
}

std::vector<std::string> cueWordCorpus() {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const char* name : kLexiconFiles)
        for (auto& example : lexiconExamples(kLexicon / name))
            if (isOrdinaryExample(example) && hasCueWordOrDouble(example) && seen.insert(example).second)
                out.push_back(std::move(example));
    return out;
}

TEST(CueWordCorpusTest, OrdinarySentencesWithCueWordsKeepEveryWord) {
    ASSERT_TRUE(fs::exists(kLexicon / kLexiconFiles[0]))
        << "the corpus comes from the English lexical database Debian ships: install the test packages of "
           "scripts/debian-packages.sh (wordnet-base)";
    const std::vector<std::string> written = cueWordCorpus();
    ASSERT_GE(written.size(), 400u) << "too few usage examples with cue words in " << kLexicon;
    std::vector<std::string> spoken;
    for (const auto& sentence : written) spoken.push_back(analyserShape(sentence));

    const KeptFigures asWritten = measureKept(written);
    const KeptFigures asSpoken = measureKept(spoken);
    std::cout << written.size() << " ordinary sentences with cue words or doubled words\n"
              << "as written: " << asWritten.kept << " kept whole (" << asWritten.share() << " %)\n"
              << asWritten.report << "as the speech analyser writes them: " << asSpoken.kept
              << " kept whole (" << asSpoken.share() << " %)\n"
              << asSpoken.report;
    EXPECT_GE(asSpoken.share(), 99.0) << asSpoken.report;
    EXPECT_GE(asWritten.share(), 99.0) << asWritten.report;
}

// The same sentences through the whole chain into an editor, a chat and a terminal, in every cleanup and
// in the three shapes a transcript comes in.
TEST(CueWordCorpusTest, OrdinarySentencesWithCueWordsKeepEveryWordInEveryModeShapeAndContext) {
    if (!fs::exists(kLexicon / kLexiconFiles[0]))
        GTEST_SKIP() << "Debian's lexical database is not installed";
    const auto figures = cleanupcorpus::measureDelivered(cueWordCorpus());
    std::cout << "words kept whole:\n" << figures.table << figures.report;
    EXPECT_LE(100.0 * double(figures.worst), double(figures.sentences)) << figures.report;
}

// Written text seldom holds the cue phrases themselves: ordinary sentences of the kinds that used to lose
// words, with the phrases as grammar. They are measured the same way, in both shapes.
const char* const kCuePhraseSentences[] = {
    "the new clinic had virtually no wait.",
    "we got in with almost no wait",
    "there is usually no wait on Tuesdays",
    "the ferry had next to no wait.",
    "my cat will scratch that.",
    "don't let the dog scratch that",
    "the kids always scratch that",
    "the house is small I mean the garden is huge",
    "the food was cold I mean the service was slow",
    "the trip was long I mean the flight was delayed",
    "we need to make that the new rule",
    "I want to make that clear to everyone",
    "they decided to make that the standard",
    "let's make that the plan",
    "he said no sorry forget it.",
    "she just said no no forget it.",
    "my brother said no wait never mind.",
    "he told me no sorry forget it",
    "The answer was no. Sorry, forget it.",
    "I can't wait no matter how long it takes",
    "she'll wait no longer than an hour",
    "you have to wait, no?",
    "he had had enough of the noise",
    "log in in the corner of the screen",
    "I told you you were right",
    "what it does does matter",
    "May may join us later",
    "what it is is a problem",
    "the will will be read on Monday",
    "we checked in in the morning",
    "I bet you you can't do it",
    "we build it with .NET and Rust",
    "copy the .env file to the server",
    "I have two reasons to stay",
    "there are three things I love about it",
    "he wrote five steps on the board",
    "I mean it when I say thanks",
    "that is what I mean",
    "never mind the weather, we go",
    "the UM campus is closed today",
};

TEST(CueWordCorpusTest, OrdinarySentencesWithTheCuePhrasesKeepEveryWord) {
    std::vector<std::string> written(std::begin(kCuePhraseSentences), std::end(kCuePhraseSentences));
    std::vector<std::string> spoken;
    for (const auto& sentence : written) spoken.push_back(analyserShape(sentence));
    const KeptFigures asWritten = measureKept(written);
    const KeptFigures asSpoken = measureKept(spoken);
    std::cout << written.size() << " ordinary sentences with cue phrases\nas written: " << asWritten.kept
              << " kept whole\n"
              << asWritten.report << "as the speech analyser writes them: " << asSpoken.kept
              << " kept whole\n"
              << asSpoken.report;
    // One known loss in each shape: "let the dog scratch that" reads like "call Anna scratch that", whose
    // end cue takes back the words before it. Lower it when the chain improves; never raise it.
    constexpr size_t kKnownPhraseMisses = 1;
    EXPECT_GE(asWritten.kept + kKnownPhraseMisses, written.size()) << asWritten.report;
    EXPECT_GE(asSpoken.kept + kKnownPhraseMisses, spoken.size()) << asSpoken.report;
}

// Self-corrections as people speak them, and what the speaker meant; "" with a cancellation.
struct SpokenCorrection {
    const char* spoken;
    const char* meant;
};

const SpokenCorrection kSpokenCorrections[] = {
    {"meet at the cafe no wait at the library", "meet at the library"},
    {"send it to John no wait Mary", "send it to Mary"},
    {"I want the red one, no, no, the blue one", "I want the blue one"},
    {"the meeting is on Monday sorry I meant Tuesday", "the meeting is on Tuesday"},
    {"the meeting is on Monday I mean Tuesday", "the meeting is on Tuesday"},
    {"Call Bob. Wait, no, call Alice.", "call Alice."},
    {"I'll have a tea make that a coffee", "I'll have a coffee"},
    {"call Anna scratch that call Ben", "call Ben"},
    {"meet at 5 no wait 6", "meet at 6"},
    {"we need three sorry I mean four chairs", "we need four chairs"},
    {"see you Tuesday, I mean Wednesday", "see you Wednesday"},
    {"it ships in March or rather April", "it ships in April"},
    {"book a table for four no wait for six", "book a table for six"},
    {"the file is in the downloads folder no sorry in the documents folder",
     "the file is in the documents folder"},
    {"set the alarm for seven no wait eight", "set the alarm for eight"},
    {"tell Sarah I mean tell Emma that we're late", "tell Emma that we're late"},
    {"we'll meet on Thursday wait no Friday", "we'll meet on Friday"},
    {"the flight leaves at noon no wait at one", "the flight leaves at one"},
    {"email the report to Mark no sorry to Lisa", "email the report to Lisa"},
    {"I'm free on the 5th no wait the 6th", "I'm free on the 6th"},
    {"send me the blue file I mean the green file", "send me the green file"},
    {"let's meet at the office scratch that let's meet at the cafe", "let's meet at the cafe"},
    {"we need it by Friday or rather by Thursday", "we need it by Thursday"},
    {"the deadline is June 3rd no wait June 4th", "the deadline is June 4th"},
    {"turn left at the light no wait turn right at the light", "turn right at the light"},
    {"it's on the third floor I mean the fourth floor", "it's on the fourth floor"},
    {"call me at nine I mean ten", "call me at ten"},
    {"schedule it for next Tuesday no wait next Wednesday", "schedule it for next Wednesday"},
    {"the total is 40 dollars no wait 50 dollars", "the total is 50 dollars"},
    {"put it in the red box sorry I meant the blue box", "put it in the blue box"},
    {"order two pizzas no wait three pizzas", "order three pizzas"},
    {"I'll be there in ten minutes no wait twenty minutes", "I'll be there in twenty minutes"},
    {"invite Anna and Ben no sorry Anna and Chris", "invite Anna and Chris"},
    {"the password is on the desk make that in the drawer", "the password is in the drawer"},
    {"ask Tom no wait ask Kim to review it", "ask Kim to review it"},
    {"we land on Sunday or rather on Monday morning", "we land on Monday morning"},
    {"send the draft to Anna scratch that", "send the draft to Anna"},
    {"book the flight no wait never mind", ""},
    {"No wait, never mind.", ""},
    {"Book the flight. No wait, never mind.", ""},
    {"call Anna sorry I meant cancel that", ""},
};

enum class CorrectionFate { Resolved, Unresolved, Wrong };

TEST(CueWordCorpusTest, RealSelfCorrectionsAreResolvedOrLeftAloneNeverWrongly) {
    size_t cases = 0, resolved = 0, wrong = 0;
    std::ostringstream report;
    for (const auto& correction : kSpokenCorrections) {
        for (bool analyser : {false, true}) {
            const std::string spoken = analyser ? analyserShape(correction.spoken) : correction.spoken;
            const std::string meant = analyser ? analyserShape(correction.meant) : correction.meant;
            const RuleChain::Outcome outcome = RuleChain::run(spoken, EmojiPolicy::Never, {});
            const bool cancellation = meant.empty();
            CorrectionFate fate = CorrectionFate::Wrong;
            if (cancellation ? outcome.cancelled
                             : !outcome.cancelled && comparedWords(outcome.basicText) == comparedWords(meant))
                fate = CorrectionFate::Resolved;
            else if (!outcome.cancelled && comparedWords(outcome.basicText) == comparedWords(spoken))
                fate = CorrectionFate::Unresolved;
            ++cases;
            if (fate == CorrectionFate::Resolved) {
                ++resolved;
                continue;
            }
            if (fate == CorrectionFate::Wrong) ++wrong;
            report << (fate == CorrectionFate::Wrong ? "  WRONG      " : "  unresolved ") << spoken
                   << "\n    -> " << (outcome.cancelled ? "(cancelled)" : outcome.basicText) << "\n";
        }
    }
    const double share = 100.0 * double(resolved) / double(cases);
    std::cout << cases
              << " spoken self-corrections (as written and as the speech analyser writes them): " << resolved
              << " resolved (" << share << " %), " << wrong << " resolved wrongly\n"
              << report.str();
    EXPECT_EQ(wrong, 0u) << report.str();
    EXPECT_GE(share, 90.0) << report.str();
}

} // namespace
} // namespace talvora
