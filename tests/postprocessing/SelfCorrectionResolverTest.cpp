#include "postprocessing/SelfCorrectionResolver.h"

#include "postprocessing/CleanupCorpusSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace talvora {
namespace {

struct CorrectionCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(SelfCorrectionResolverTest, DropsTheAbandonedWordsWithTheCue) {
    const CorrectionCase cases[] = {
        {"restart word found nearby", "meet at the cafe no wait at the library", "meet at the library"},
        {"no restart word: the last word goes", "send it to John no wait Mary", "send it to Mary"},
        {"punctuated cue and restart three words back", "I want the red one, no, no, the blue one",
         "I want the blue one"},
        {"sorry i meant", "the meeting is on Monday sorry i meant Tuesday", "the meeting is on Tuesday"},
        {"sorry I mean", "the meeting is on Monday sorry I mean Tuesday", "the meeting is on Tuesday"},
        {"I mean", "the meeting is on Monday I mean Tuesday", "the meeting is on Tuesday"},
        {"capitalised cue with a comma", "Call Bob. Wait, no, call Alice", "call Alice"},
        {"restart word nearest the cue wins", "to Rome to Paris no wait to Berlin", "to Rome to Berlin"},
        {"make that", "I'll have a tea make that a coffee", "I'll have a coffee"},
        {"scratch that inside a dictation", "call Anna scratch that call Ben", "call Ben"},
        {"contraction with the typewriter apostrophe", "I'll go no wait I'll stay", "I'll stay"},
        {"lead without letters restates nothing", "buy apples no wait - pears", "buy apples no wait - pears"},
        {"cue at the start is ordinary speech", "I mean it", "I mean it"},
        {"cue without a restatement is ordinary speech", "what I mean is this", "what I mean is this"},
        {"chain", "A no wait B or rather C", "C"},
        {"chain with restarts", "at noon no wait at one no wait at two", "at two"},
        {"explicit cue at the end goes alone", "call Anna scratch that", "call Anna"},
        {"no wait at the end goes alone", "book the flight to Rome, no wait", "book the flight to Rome,"},
        {"a new sentence restating the one before", "Call Bob. Wait, no, call Alice", "call Alice"},
        {"restart within the clause after a comma", "We left early, then at the cafe no wait at the bar",
         "We left early, then at the bar"},
        {"replacement interrupting a phrase", "meet at 5 no wait 6 tomorrow", "meet at 6 tomorrow"},
        {"cue words glued to letters are no cue", "nowait no-wait", "nowait no-wait"},
        {"number replaced by a number", "meet at 5 no wait 6", "meet at 6"},
        {"spoken number replaced", "we need three sorry i mean four chairs", "we need four chairs"},
        {"day after a comma", "see you Tuesday, I mean Wednesday", "see you Wednesday"},
        {"month replaced", "it ships in March or rather April", "it ships in April"},
        {"a sentence end is not replaced by the next sentence", "I told Anna. I mean Bob was there",
         "I told Anna. I mean Bob was there"},
        {"I mean restating the phrase without a comma", "I want the red one I mean the blue one",
         "I want the blue one"},
        {"I mean restating a longer phrase", "put it in the big red box I mean in the big blue box",
         "put it in the big blue box"},
        {"a lead said earlier restarts a phrase the search cannot reach",
         "invite Anna and Ben no sorry Anna and Chris", "invite Anna and Ben no sorry Anna and Chris"},
        {"a cue word after a determiner still corrects", "the total is 40 no wait 50", "the total is 50"},
        {"a count said again with its unit", "order two pizzas no wait three pizzas", "order three pizzas"},
        {"a count and unit in the middle", "it takes 10 minutes sorry I mean 20 minutes by bus",
         "it takes 20 minutes by bus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelfCorrectionResolver::resolve(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(SelfCorrectionResolverTest, LooksFiveWordsBackAtMost) {
    // "the" five words before the cue is found; six words before, nothing is restated and all stays.
    EXPECT_EQ(SelfCorrectionResolver::resolve("the a b c d no wait the e"), "the e");
    EXPECT_EQ(SelfCorrectionResolver::resolve("x the a b c d e no wait the f"),
              "x the a b c d e no wait the f");
}

TEST(SelfCorrectionResolverTest, WhatIsLeftComesBackWithSingleSpaces) {
    const CorrectionCase cases[] = {
        {"no cue, line break and double spaces", "one  two\nthree\t four", "one two three four"},
        {"mixed scripts and emoji", "Привет  мир 👍\u00A0你好", "Привет мир 👍 你好"},
        {"combining characters", "cafe\u0301 no wait cafe\u0301 noir", "cafe\u0301 noir"},
        {"empty", "", ""},
        {"white space only is returned as it was", " \n ", " \n "},
        {"punctuation only", "... !", "... !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelfCorrectionResolver::resolve(c.input), c.expected);
    }
}

TEST(SelfCorrectionResolverTest, ACancellationAfterACueAtTheEndWithdrawsTheWholeDictation) {
    const char* cancelled[] = {
        "book the flight no wait never mind", "No wait, never mind.", "book the flight, no wait, Nevermind.",
        "A no wait B no wait forget it",      "Sorry no cancel that", "scratch that delete that",
    };
    for (const char* input : cancelled) {
        SCOPED_TRACE(input);
        EXPECT_EQ(SelfCorrectionResolver::resolution(input), (SelfCorrectionResolver::Resolution{"", true}));
        EXPECT_EQ(SelfCorrectionResolver::resolve(input), "");
    }
}

TEST(SelfCorrectionResolverTest, AnEmptyResultWithoutACancellationIsNotOne) {
    // The controller keeps its own text for these; only a spoken cancellation means "insert nothing".
    for (const char* input : {"no wait", "wait no", "Scratch that."}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(SelfCorrectionResolver::resolution(input), (SelfCorrectionResolver::Resolution{"", false}));
    }
    // "never mind" is ordinary text without a cue before it, and a split phrase cancels nothing.
    EXPECT_EQ(SelfCorrectionResolver::resolution("never mind the weather"),
              (SelfCorrectionResolver::Resolution{"never mind the weather", false}));
    EXPECT_EQ(SelfCorrectionResolver::resolution("go no wait never - mind"),
              (SelfCorrectionResolver::Resolution{"go no wait never - mind", false}));
    // A cancellation the speaker talks on after is no withdrawal: it is the end that counts.
    for (const char* input : {"I finished the report. I mean never mind the typos, it is done.",
                              "book the flight no wait never mind the rest"}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(SelfCorrectionResolver::resolution(input),
                  (SelfCorrectionResolver::Resolution{input, false}));
    }
}

TEST(SelfCorrectionResolverTest, NormalisesWordsForComparison) {
    const CorrectionCase cases[] = {
        {"trailing comma", "Wait,", "wait"},
        {"typewriter apostrophe stays", "I'll", "i'll"},
        {"typographic apostrophe goes", "I\u2019ll", "ill"},
        {"lone dash", "-", ""},
        {"accented capital", "ÉTÉ!", "été"},
        {"digits", "2nd.", "2nd"},
        {"emoji", "👍", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelfCorrectionResolver::normalize(c.input), c.expected);
    }
}

// Cue words in ordinary speech, with nothing after them that restates what came before.
const char* const kOrdinarySentences[] = {
    "can you make that happen by Friday",
    "Let me make that clear",
    "I said no no no to that",
    "I mean it",
    "you know what I mean",
    "what I mean is this",
    "No no, that's fine",
    "I know what I mean I think",
    "I want to make that a priority",
    "we should make that the default",
    "no sorry is needed here",
    "she said no wait times were expected",
    "sorry no one came",
    "No actually it went well",
    "I meant every word",
    "the doctor said wait no longer than a week",
    "I'd rather stay or rather not say",
    "scratch that itch",
    "I'm sorry I meant to call you",
    "there is no wait at the counter",
    // Cue words as grammar, with a word after them that also stands before them.
    "We arrived at noon and there was no wait at all",
    "We arrived at noon and there was no wait",
    "It's not that bad, I mean it's fine",
    "It's not that bad I mean it's fine",
    "Put the book on the shelf and make that the last one",
    "We finished the report. I mean the draft is done",
    "I'm free on Friday, I mean Saturday works too",
    "I called John, I mean Mary called me back",
    "There's no wait. There's no line at all",
    // End cues as ordinary words: "no" graded by an adverb or quantifier, "scratch" and "make" as verbs.
    "the clinic had practically no wait.",
    "there was little to no wait",
    "they had next to no wait",
    "the kitten will scratch that.",
    "please don't scratch that",
    "we need to make that the default",
    "I can't wait no matter what",
    "we don't have to wait, no?",
    // "I mean" explaining, in speech without commas.
    "the car is old I mean the engine still runs",
    "the plan is risky I mean the budget is tight",
    "she liked the show I mean the music was great",
    // Cancellations in reported speech, across a full stop, or after a cue that explains.
    "he said no sorry forget it.",
    "she just said no no forget it.",
    "they told him no wait never mind",
    "I told him no. Sorry, forget it.",
    "She shouted \"no wait, never mind\" and left.",
    "it doesn't matter, I mean never mind",
};

TEST(SelfCorrectionResolverTest, OrdinarySentencesWithCueWordsStayWhole) {
    for (const char* sentence : kOrdinarySentences) {
        SCOPED_TRACE(sentence);
        EXPECT_EQ(SelfCorrectionResolver::resolution(sentence),
                  (SelfCorrectionResolver::Resolution{sentence, false}));
    }
}

// A corrected number or time is replaced whole, through the rule chain as written and as the speech
// analyser writes it; where the words before the cue say several numbers, nobody can tell what the
// correction replaces, and the sentence stays as said.
TEST(SelfCorrectionResolverTest, ACorrectedNumberOrTimeIsReplacedWholeOrLeftAsSaid) {
    struct Case {
        const char* said;
        const char* meant; // "" where the sentence stays as said
    };
    const Case cases[] = {
        {"The meeting is at six thirty, make that seven.", "The meeting is at seven."},
        {"Let's meet at six thirty make that seven.", "Let's meet at seven."},
        {"We will meet at five fifteen make that five thirty.", "We will meet at five thirty."},
        {"The train leaves at ten oh five, no wait, ten forty.", "The train leaves at ten forty."},
        {"Call me at 6 30, sorry, I mean 7.", "Call me at 7."},
        {"Dinner is at seven thirty pm, make that eight pm.", "Dinner is at eight pm."},
        {"We need twenty five no wait thirty chairs.", "We need thirty chairs."},
        {"It costs two hundred and fifty dollars, no wait, three hundred dollars.",
         "It costs three hundred dollars."},
        {"She was born in nineteen ninety, I mean nineteen ninety one.", "She was born in nineteen ninety one."},
        {"The total is a hundred, make that a hundred and twenty.", "The total is a hundred and twenty."},
        {"Set the timer for forty five minutes, no wait, fifty minutes.", "Set the timer for fifty minutes."},
        // A single number is replaced as before.
        {"Book a table for four, make that six.", "Book a table for six."},
        // Several numbers before the cue: which of them is corrected is not known.
        {"The room is one two, make that three.", ""},
        {"Dial four five make that six.", ""},
    };
    for (const auto& c : cases) {
        const std::string meant = *c.meant ? c.meant : c.said;
        for (auto make : {&cleanupcorpus::asWritten, &cleanupcorpus::analyserShape}) {
            const std::string said = make(c.said);
            const RuleChain::Outcome outcome = RuleChain::run(said, EmojiPolicy::Never, {});
            EXPECT_EQ(cleanupcorpus::comparedWords(outcome.basicText), cleanupcorpus::comparedWords(make(meant)))
                << said << " -> " << outcome.basicText;
        }
    }
}

TEST(SelfCorrectionResolverTest, ResolvesVeryLongTranscripts) {
    std::string input;
    for (int i = 0; i < 1000; ++i) input += "word ";
    input += "at the cafe no wait at the library";
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += "word ";
    expected += "at the library";
    EXPECT_EQ(SelfCorrectionResolver::resolve(input), expected);
}

} // namespace
} // namespace talvora
