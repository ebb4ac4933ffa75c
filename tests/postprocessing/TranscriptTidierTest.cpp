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

// Doubles that read as grammar where the kinds above don't reach, each as written and as the speech
// analyser writes it (lower case, no punctuation); beside each kind, its stutter, which still goes.
TEST(TranscriptTidierTest, KeepsGrammaticalDoublesInBothShapesAndStillCollapsesStutters) {
    struct Case {
        const char* kind;
        const char* said; // as the analyser writes it; "" when it is the written form in lower case
        const char* written;
        const char* tidied; // the written form tidied: itself when the double stays
    };
    const Case cases[] = {
        {"a stranded preposition, then the same one", "", "the drawer I keep the spoons in in the kitchen",
         ""},
        {"a stranded preposition before an infinitive", "", "the friend I was talking to to plan the trip",
         ""},
        {"a stranded preposition after a relative word", "",
         "this is the shop that we shopped at at the mall", ""},
        {"a stranded preposition after a relative pronoun subject", "",
         "the box it came in in the mail is gone", ""},
        {"no noun before the clause: a stutter", "", "I went to to the store", "I went to the store"},
        {"an infinitive marker said twice", "", "the thing you have to to do is rest",
         "the thing you have to do is rest"},
        {"a particle verb with its object between", "", "he turned the form in in the afternoon", ""},
        {"a particle verb with a pronoun object", "", "you never voted them in in the first place", ""},
        {"a particle verb with a possessive noun phrase", "", "she handed her essay in in time", ""},
        {"it after did with a subject", "", "when we did it it worked", ""},
        {"it after do with a subject and an adverb", "they really do it it happens often",
         "They really do it. It happens often.", ""},
        {"it after did opening a question: a stutter", "", "did it it work", "did it work"},
        {"it after why did: a stutter", "", "why did it it break", "why did it break"},
        {"it twice at the end: a stutter", "", "I know you did it it", "I know you did it"},
        {"you joined to an object", "i know them or you you decide", "I know them, or you. You decide.", ""},
        {"a lower-case name after a verb of thinking", "", "i think will will come over", ""},
        {"a lower-case name after a conjunction", "", "anna and will will cook tonight", ""},
        {"will twice before a subject: a stutter", "", "will will you come", "will you come"},
        {"will twice after a subject: a stutter", "", "we will will go", "we will go"},
        {"the letter after an", "she got an a a week ago", "She got an A a week ago.", ""},
        {"an article said twice: a stutter", "", "she took a a week off", "she took a week off"},
        {"I ending an inverted clause", "so do i i believe it", "So do I. I believe it.", ""},
        {"I said twice: a stutter", "", "can i i come", "can i come"},
        {"this as an object", "it's not as bad as this this is the worst",
         "It's not as bad as this. This is the worst.", ""},
        {"this said twice at the start: a stutter", "", "this this is the worst", "this is the worst"},
        {"a clause after as, then its verb", "as lovely as it is is that it's hard",
         "As lovely as it is, is that it's hard?", ""},
        {"a demonstrative, its relative clause and its verb", "that that is is", "That, that is, is.", ""},
        {"the stutter in front of a report", "", "the the report is late", "the report is late"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string written = c.written;
        const std::string tidied = *c.tidied ? c.tidied : c.written;
        EXPECT_EQ(TranscriptTidier::tidy(written, {}), tidied);
        if (!*c.said) continue;
        // Spoken, the double meets without the marks that part it in writing.
        const std::string said = c.said;
        EXPECT_EQ(TranscriptTidier::tidy(said, {}), said);
    }
}

// Words that sound like fillers but say something, and capitals that make a filler a name.
TEST(TranscriptTidierTest, KeepsWordsThatOnlyLookLikeFillers) {
    expectTidied({
        {"uh huh says yes", "uh huh that works for me", "uh huh that works for me"},
        {"with a capital and a comma", "Uh huh, that works for me.", "Uh huh, that works for me."},
        {"uh oh says something went wrong", "uh oh we missed the bus", "uh oh we missed the bus"},
        {"hyphenated forms", "Mm-hmm, uh-oh, uh-huh.", "Mm-hmm, uh-oh, uh-huh."},
        {"mm hmm is no filler either", "mm hmm sounds good", "mm hmm sounds good"},
        {"a capital inside a sentence is a name", "the Um family moved in next to the Erm twins",
         "the Um family moved in next to the Erm twins"},
        {"a capital opening a quotation is a filler", "She said \"Um we left.\"", "She said \"we left.\""},
        {"a capital after a sentence end is a filler", "We met. Um we left! Erm we came back",
         "We met. we left! we came back"},
        {"uh before other words is still a filler", "uh the huh factor, uh oh-so-nice",
         "the huh factor, oh-so-nice"},
    });
}

// A whole word broken off with a dash is said in full; a cut-off fragment joins the word it starts.
TEST(TranscriptTidierTest, AWholeWordBeforeADashIsNoStutter) {
    expectTidied({
        {"no before an em dash", "I said no— nobody came", "I said no— nobody came"},
        {"so before an en dash", "it was so– sometimes it was fine", "it was so– sometimes it was fine"},
        {"a whole word with a hyphen is cut off", "I said no- nobody came", "I said nobody came"},
        {"a fragment before an em dash", "th— the plan", "the plan"},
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
