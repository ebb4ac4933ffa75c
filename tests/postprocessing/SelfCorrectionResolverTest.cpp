#include "postprocessing/SelfCorrectionResolver.h"

#include <gtest/gtest.h>

#include <string>

namespace talvora {
namespace {

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(SelfCorrectionResolverTest, DropsTheAbandonedWordsWithTheCue) {
    const Case cases[] = {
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
        {"lead without letters drops one word", "buy apples no wait - pears", "buy - pears"},
        {"cue at the start only loses the cue", "I mean it", "it"},
        {"last word before a cue goes", "what I mean is this", "is this"},
        {"chain", "A no wait B or rather C", "C"},
        {"chain with restarts", "at noon no wait at one no wait at two", "at two"},
        {"cue at the end drops the last word", "call Anna scratch that", "call"},
        {"cue words glued to letters are no cue", "nowait no-wait", "nowait no-wait"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelfCorrectionResolver::resolve(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(SelfCorrectionResolverTest, LooksFiveWordsBackAtMost) {
    // "the" five words before the cue is found; six words before, only the last word goes.
    EXPECT_EQ(SelfCorrectionResolver::resolve("the a b c d no wait the e"), "the e");
    EXPECT_EQ(SelfCorrectionResolver::resolve("x the a b c d e no wait the f"), "x the a b c d the f");
}

TEST(SelfCorrectionResolverTest, WhatIsLeftComesBackWithSingleSpaces) {
    const Case cases[] = {
        {"no cue, line break and double spaces", "one  two\nthree\t four", "one two three four"},
        {"mixed scripts and emoji", "Привет  мир 👍\u00A0你好", "Привет мир 👍 你好"},
        {"combining characters", "cafe\u0301 no wait the\u0301", "the\u0301"},
        {"empty", "", ""},
        {"white space only is returned as it was", " \n ", " \n "},
        {"punctuation only", "... !", "... !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelfCorrectionResolver::resolve(c.input), c.expected);
    }
}

TEST(SelfCorrectionResolverTest, ACancellationAfterACueWithdrawsTheWholeDictation) {
    const char* cancelled[] = {
        "book the flight no wait never mind",
        "book the flight no wait never mind the rest",
        "book the flight, no wait, Nevermind.",
        "A no wait B no wait forget it",
        "Sorry no cancel that",
        "scratch that delete that",
    };
    for (const char* input : cancelled) {
        SCOPED_TRACE(input);
        EXPECT_EQ(SelfCorrectionResolver::resolution(input), (SelfCorrectionResolver::Resolution{"", true}));
        EXPECT_EQ(SelfCorrectionResolver::resolve(input), "");
    }
}

TEST(SelfCorrectionResolverTest, AnEmptyResultWithoutACancellationIsNotOne) {
    // The controller keeps its own text for these; only a spoken cancellation means "insert nothing".
    for (const char* input : {"no wait", "Anna scratch that", "I mean"}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(SelfCorrectionResolver::resolution(input), (SelfCorrectionResolver::Resolution{"", false}));
    }
    // "never mind" is ordinary text without a cue before it, and a split phrase cancels nothing.
    EXPECT_EQ(SelfCorrectionResolver::resolution("never mind the weather"),
              (SelfCorrectionResolver::Resolution{"never mind the weather", false}));
    EXPECT_EQ(SelfCorrectionResolver::resolution("go no wait never - mind"),
              (SelfCorrectionResolver::Resolution{"never - mind", false}));
}

TEST(SelfCorrectionResolverTest, NormalisesWordsForComparison) {
    const Case cases[] = {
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
