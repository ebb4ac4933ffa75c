#include "postprocessing/TranscriptTidier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora {
namespace {

using Mapping = TranscriptTidier::CorrectionMapping;

struct TidyCase {
    const char* name;
    std::string input;
    std::string expected;
};

void expectTidied(const std::vector<TidyCase>& cases, const std::vector<Mapping>& corrections = {}) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptTidier::tidy(c.input, corrections), c.expected) << "input: " << c.input;
    }
}

TEST(TranscriptTidierTest, TextsWithoutWordsTidyToNothing) {
    expectTidied({
        {"empty", "", ""},
        {"spaces and line breaks", " \t\n\r\n  ", ""},
        {"no-break and ideographic spaces", "\u00A0\u3000\u2028", ""},
        {"fillers only", "um, uh... erm", ""},
    });
}

TEST(TranscriptTidierTest, NormalisesWhiteSpaceToSingleSpaces) {
    expectTidied({
        {"runs and line breaks", "  one\t\ttwo\n\nthree  ", "one two three"},
        {"no-break space", "a\u00A0\u00A0b", "a b"},
        {"mixed scripts keep their words", "Привет  мир\n你好", "Привет мир 你好"},
    });
}

TEST(TranscriptTidierTest, RemovesFillerWordsAsWholeWordsOnly) {
    expectTidied({
        {"fillers between words", "um so uh I think", "so I think"},
        {"with a capital at a sentence start", "Umm we agreed. Erm we left", "we agreed. we left"},
        {"in capitals it is an acronym", "the UM campus and the ERM system",
         "the UM campus and the ERM system"},
        {"mixed case is no filler either", "uM, ErM", "uM, ErM"},
        {"longer words that start like a filler stay", "umbrella uhura ermine", "umbrella uhura ermine"},
        {"a filler joined to a number stays", "um2 uh_", "um2 uh_"},
        {"accented letter is a word character", "umé", "umé"},
        {"a filler hyphenated to a word is part of it", "Uh-oh, we said uh-huh", "Uh-oh, we said uh-huh"},
        {"a filler before a dash still goes", "well uh - maybe", "well - maybe"},
    });
}

TEST(TranscriptTidierTest, FillerWithItsCommasLeavesOneCommaBehind) {
    // The commas around a filler may be the speaker's own (list items); one of them stays.
    expectTidied({
        {"filler set off by commas", "Um, I think, uh, we should", "I think, we should"},
        {"list item commas survive", "apples, um, oranges, and pears", "apples, oranges, and pears"},
        {"filler between dashes", "the plan — um — is good", "the plan is good"},
    });
}

TEST(TranscriptTidierTest, StrayPunctuationLeftAtTheStartGoes) {
    expectTidied({
        {"period left by a filler", "Uhm. OK", "OK"},
        {"leading comma", ", hello", "hello"},
        {"leading colon and spaces", " :  hello", "hello"},
        {"a period joined to a word stays", ".NET is fast", ".NET is fast"},
    });
}

TEST(TranscriptTidierTest, AWordThatStartsWithAMarkStaysApartFromTheWordBefore) {
    expectTidied({
        {"dotted name", "we build it with .NET today", "we build it with .NET today"},
        {"dot file", "copy the .env file", "copy the .env file"},
        {"decimal", "it grew by .5 percent", "it grew by .5 percent"},
        {"a mark that ends a word still closes up", "one , two . three", "one, two. three"},
    });
}

TEST(TranscriptTidierTest, CollapsesRepeatsOfSafeWordsOnly) {
    expectTidied({
        {"two", "the the cat", "the cat"},
        {"run keeps the first case", "The the THE cat", "The cat"},
        {"across a line break", "it\nit works", "it works"},
        {"every safe word independently", "I I think that that we we will will", "I think that we will"},
        {"prefix words", "an an and and a a", "an and a"},
        {"meant repeats stay", "very very good, no no, had had", "very very good, no no, had had"},
        {"not a whole word", "the theory", "the theory"},
        {"followed by a longer word", "to to tomorrow", "to tomorrow"},
        {"followed by its own contraction", "telling you you've been fired, it it's",
         "telling you you've been fired, it it's"},
        {"a repeat before a contraction", "you you you\u2019re", "you you\u2019re"},
    });
}

// Doubles that grammar makes stay; the same words said twice where grammar has no place for it are a
// stutter and go.
TEST(TranscriptTidierTest, KeepsTheDoublesGrammarAllows) {
    expectTidied({
        {"particle then preposition", "log in in the corner", "log in in the corner"},
        {"particle of an inflected verb", "They reined in in front of the post office",
         "They reined in in front of the post office"},
        {"particle of a verb with a doubled consonant", "he logged in in the morning",
         "he logged in in the morning"},
        {"object then subject", "I told you you were right", "I told you you were right"},
        {"object then subject of a clause", "I bet it it works", "I bet it it works"},
        {"a clause then its verb", "what it is is a start", "what it is is a start"},
        {"all a clause is", "All it was was a misunderstanding", "All it was was a misunderstanding"},
        {"a name then its homograph", "Will will join us later", "Will will join us later"},
        {"a noun then its homograph", "the will will be read today", "the will will be read today"},
        {"conjunction then demonstrative", "I know that that works", "I know that that works"},
        {"verbs outside the safe words", "he had had enough, what it does does matter, May may join",
         "he had had enough, what it does does matter, May may join"},
    });
    expectTidied({
        {"a preposition after a noun", "it is in in the drawer", "it is in the drawer"},
        {"a subject after a conjunction", "and you you should go", "and you should go"},
        {"a subject at the start", "you you should go. It it works", "you should go. It works"},
        {"a subject after a modal", "can you you send it", "can you send it"},
        {"the verb without a clause before it", "the plan is is good", "the plan is good"},
        {"that before a subject", "I think that that we agree", "I think that we agree"},
        {"that at a sentence start", "That that was great", "That was great"},
        {"a modal said twice", "we will will go", "we will go"},
    });
}

TEST(TranscriptTidierTest, RepairsStuttersKeepingTheFragmentsCase) {
    expectTidied({
        {"hyphen", "th- the plan", "the plan"},
        {"capital fragment", "Th- the plan", "The plan"},
        {"em dash", "b— but", "but"},
        {"en dash", "wh– where", "where"},
        {"one-letter word repeated", "I- I", "I- I"},
        {"fragment longer than three letters", "plan- planning", "plan- planning"},
        {"different word", "th- a plan", "th- a plan"},
    });
}

TEST(TranscriptTidierTest, RepairsPunctuationSpacing) {
    expectTidied({
        {"space before marks and doubled marks", "Hello , world !!", "Hello, world!"},
        {"ellipsis becomes one period", "Wait... what", "Wait. what"},
        {"comma before a terminal mark", "Yes,.", "Yes."},
        {"comma and space before a terminal mark", "Yes, .", "Yes."},
        {"trailing comma", "and then,", "and then"},
        {"trailing semicolon", "and then ;", "and then"},
        {"punctuation only", "?!", "!"},
    });
}

TEST(TranscriptTidierTest, PunctuationSpacingIsOnePassOverLongWhiteSpace) {
    // Called on its own (tidy() collapses white space first). Retrying a run of white space from each of
    // its characters would take hours on these.
    const std::string run(100'000, ' ');
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {"run without a mark", "a" + run + "b", "a b"},
             {"run before a mark", "a" + run + "! b", "a! b"},
             {"run before a closing comma", "a" + run + "," + run, "a"},
             {"run of line breaks", "a" + std::string(100'000, '\n') + "b", "a b"},
         }) {
        EXPECT_EQ(TranscriptTidier::normalizePunctuationSpacing(c.input), c.expected) << c.name;
    }
}

TEST(TranscriptTidierTest, ParsesCorrectionLinesAndSkipsUnusableOnes) {
    auto parsed = Mapping::parse("teh -> the\n# note\nopen ai => OpenAI\nx -> \na -> b -> c");
    EXPECT_EQ(parsed, (std::vector<Mapping>{{"teh", "the"}, {"open ai", "OpenAI"}}));

    struct ParseCase {
        const char* name;
        std::string text;
        std::vector<Mapping> expected;
    };
    const ParseCase cases[] = {
        {"empty", "", {}},
        {"arrow character", "  gpt  →  GPT  ", {{"gpt", "GPT"}}},
        {"first separator kind wins", "a -> b => c", {{"a", "b => c"}}},
        {"fat arrow twice", "a => b => c", {}},
        {"no separator", "just words", {}},
        {"empty spoken side", " -> x", {}},
        {"comment with a separator", "# a -> b", {}},
        {"carriage returns and other line breaks",
         "a -> 1\r\nb -> 2\u2028c -> 3\x0B"
         "d -> 4",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        {"first rule for a spoken form wins", "teh -> the\nTeh -> The\ntéh -> x", {{"teh", "the"}}},
        {"spacing does not make a new spoken form", "new york -> A\nnew   york -> B", {{"new york", "A"}}},
        {"internal spacing kept as typed", "new \t york -> NY", {{"new \t york", "NY"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Mapping::parse(c.text), c.expected);
    }
}

TEST(TranscriptTidierTest, AppliesCorrectionsAsWholeWordsWithTheReplacementAsWritten) {
    const std::vector<Mapping> corrections = {{"teh", "the"}, {"open ai", "OpenAI"}, {"cat", "dog"}};
    expectTidied(
        {
            {"multi-word spoken form with extra spaces", "I use Open  AI daily", "I use OpenAI daily"},
            {"replacement keeps its own case", "Teh end", "the end"},
            {"inside a longer word", "concatenate cat_name", "concatenate cat_name"},
            {"before punctuation", "cat.", "dog."},
            {"in brackets", "(cat)", "(dog)"},
            {"after an accented letter", "écat", "écat"},
        },
        corrections);
}

TEST(TranscriptTidierTest, LongestSpokenFormWinsWhateverTheLineOrder) {
    const char* input = "new york city hall";
    EXPECT_EQ(TranscriptTidier::tidy(input, Mapping::parse("new york -> New York\nnew york city -> NYC")),
              "NYC hall");
    EXPECT_EQ(TranscriptTidier::tidy(input, Mapping::parse("new york city -> NYC\nnew york -> New York")),
              "NYC hall");
    // Extra spaces typed in a rule do not make it longer than a rule with more words.
    EXPECT_EQ(
        TranscriptTidier::tidy(input, Mapping::parse("new        york -> New York\nnew york city -> NYC")),
        "NYC hall");
}

TEST(TranscriptTidierTest, SpokenFormsMatchAcrossAnyWhiteSpace) {
    const auto corrections = Mapping::parse("new  york -> New York");
    EXPECT_EQ(TranscriptTidier::tidy("I love new york", corrections), "I love New York");
    EXPECT_EQ(TranscriptTidier::apply(corrections, "new\nyork and new\tyork"), "New York and New York");
}

TEST(TranscriptTidierTest, CorrectionsAreComparedWithoutCaseAndAccents) {
    // The pattern finds "CAFE" without regard to case; the accent-free comparison then picks the rule.
    EXPECT_EQ(TranscriptTidier::apply({{"cafe", "Café"}}, "the CAFE opens"), "the Café opens");
    EXPECT_EQ(TranscriptTidier::apply({{"resume", "résumé"}, {"naïve", "naive"}}, "my Resume is NAÏVE"),
              "my résumé is naive");
}

TEST(TranscriptTidierTest, UnusableCorrectionsChangeNothing) {
    EXPECT_EQ(TranscriptTidier::apply({}, "keep me"), "keep me");
    EXPECT_EQ(TranscriptTidier::apply({{"", "x"}, {"keep", ""}, {"  ", "y"}}, "keep me"), "keep me");
    // Fillers are removed before the corrections run, so a rule for one never fires.
    EXPECT_EQ(TranscriptTidier::tidy("um okay", Mapping::parse("um -> hmm")), "okay");
    // Pattern characters in a rule are literal text.
    EXPECT_EQ(TranscriptTidier::apply({{"c++ (v2)", "C++20"}, {"a.b", "X"}}, "use c++ (v2) not aXb or a.b"),
              "use C++20 not aXb or X");
}

TEST(TranscriptTidierTest, KeepsEmojiAndCombiningCharactersIntact) {
    expectTidied({
        {"emoji between words", "great  👍 work 👨‍👩‍👧", "great 👍 work 👨‍👩‍👧"},
        {"decomposed accent stays with its letter", "cafe\u0301 cafe\u0301", "cafe\u0301 cafe\u0301"},
        {"filler before a decomposed accent is a longer word", "um\u0301 yes", "um\u0301 yes"},
    });
}

TEST(TranscriptTidierTest, TidiesVeryLongTranscripts) {
    std::string input;
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        input += "um the the plan ,  is good   ";
        expected += (i > 0 ? " " : "") + std::string("the plan, is good");
    }
    EXPECT_EQ(TranscriptTidier::tidy(input, Mapping::parse("plan -> plan")), expected);
}

} // namespace
} // namespace talvora
