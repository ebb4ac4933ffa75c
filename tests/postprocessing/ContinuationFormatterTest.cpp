#include "postprocessing/ContinuationFormatter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvora {
namespace {

struct ContinuationCase {
    const char* name;
    std::optional<std::string> before;
    std::string dictated;
    std::string expected;
};

void expectFormatted(const std::vector<ContinuationCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string_view> before;
        if (c.before) before = *c.before;
        EXPECT_EQ(ContinuationFormatter::format(c.dictated, before, false), c.expected);
    }
}

TEST(ContinuationFormatterTest, CapitalisesAfterASentenceEndAndLowerCasesMidSentence) {
    expectFormatted({
        {"mid-sentence", "Hello", "World.", " world."},
        {"after a period and a space", "Hello. ", "world", "World"},
        {"colon ends a sentence", "Note:", "check the logs", " Check the logs"},
        {"after a comma", "Dear Sam,", "Thanks for the help.", " thanks for the help."},
        {"question mark", "Really?", "yes", " Yes"},
        {"semicolon and spaces", "one;  \t", "two", "Two"},
        {"first character that grows when capitalised", "Ende.", "ßtraße", " SStraße"},
        {"accented capital", "et", "École", " école"},
        {"decomposed capital", "et", "E\u0301cole", " e\u0301cole"},
        {"after a letter, a digit stays", "item", "42 more", " 42 more"},
        {"after an emoji", "done 👍", "Next", " next"},
    });
}

TEST(ContinuationFormatterTest, TheCapitalOfThePronounAndOfAcronymsStays) {
    expectFormatted({
        {"I", "so", "I think so", " I think so"},
        {"I with typewriter apostrophe", "so", "I'm in", " I'm in"},
        {"acronym", "so", "NASA called", " NASA called"},
        {"two capitals", "so", "McDonald called", " McDonald called"},
        // The pronoun keeps its capital with the typographic apostrophe and before punctuation too.
        {"I with typographic apostrophe", "so", "I\u2019m in", " I\u2019m in"},
        {"I before a comma", "and", "I, for one", " I, for one"},
        {"I before a period", "and", "I.", " I."},
        {"a word starting with I", "and", "Iowa", " iowa"},
        {"one capital in a longer word", "and", "Hello World", " hello World"},
    });
}

TEST(ContinuationFormatterTest, PutsOneSpaceBetweenTheTextAndTheDictation) {
    expectFormatted({
        {"no space before a comma", "see", ", and more", ", and more"},
        {"closing bracket", "(see", ")", ")"},
        {"closing quote", "said \"hi", "\" to me", "\" to me"},
        {"already after a space", "see ", "more", "more"},
        {"after a no-break space", "see\u00A0", "more", "more"},
        // After an opening bracket or quote the dictation follows as it was said, without a space.
        {"opening bracket", "call (", "see above", "see above"},
        {"opening bracket, capital", "call (", "See above", "See above"},
        {"opening typographic quote", "he said \u201C", "Hello", "Hello"},
        {"opening typewriter quote", "he said \"", "Hello", "Hello"},
        {"typewriter quote after a word closes", "he said \"hi\"", "And left", " and left"},
    });
}

TEST(ContinuationFormatterTest, ALineBreakBeforeTheCaretOpensANewSentence) {
    expectFormatted({
        {"greeting line", "Hi Sam,\n", "thanks for the help", "Thanks for the help"},
        {"line break and indentation", "- one\n  ", "two", "Two"},
        {"windows line break", "a\r\n", "b", "B"},
    });
}

TEST(ContinuationFormatterTest, WithoutTextBeforeTheCaretTheDictationIsOnlyTrimmed) {
    expectFormatted({
        {"missing", std::nullopt, "  Hello there.  ", "Hello there."},
        {"empty", "", "  hello there.\n", "hello there."},
        {"only spaces before the caret", "   ", "Hello", "Hello"},
        {"only spaces, small letter", "   ", "hello", "hello"},
        {"dictation of spaces comes back as it was", "Hello", "  \n ", "  \n "},
        {"empty dictation", "Hello", "", ""},
        {"emoji dictation", "Hello", "👍", " 👍"},
        {"mixed scripts", "Привет.", "мир и 世界", " Мир и 世界"},
    });
}

TEST(ContinuationFormatterTest, SearchFieldStyleDropsOneFinalPeriodAndTheFirstCapital) {
    struct SearchCase {
        const char* dictated;
        const char* expected;
    };
    const SearchCase cases[] = {
        {"Weather in Paris.", "weather in Paris"},
        {"Wait...", "wait..."},
        {"Flights to Rome?", "flights to Rome?"},
        {"  Hello.  ", "hello"},
        {".", ""},
        // Acronyms and the pronoun keep their capitals.
        {"NASA news.", "NASA news"},
        {"I love pasta.", "I love pasta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dictated);
        // The text before the caret is not consulted.
        EXPECT_EQ(ContinuationFormatter::format(c.dictated, std::string_view("Hello."), true), c.expected);
        EXPECT_EQ(ContinuationFormatter::format(c.dictated, std::nullopt, true), c.expected);
    }
}

TEST(ContinuationFormatterTest, FirstLetterHelpersMapOnlyLetters) {
    EXPECT_EQ(ContinuationFormatter::lowercasingFirstLetter("Über"), "über");
    EXPECT_EQ(ContinuationFormatter::lowercasingFirstLetter("NASA"), "nASA");
    EXPECT_EQ(ContinuationFormatter::lowercasingFirstLetter("1A"), "1A");
    EXPECT_EQ(ContinuationFormatter::lowercasingFirstLetter(""), "");
    EXPECT_EQ(ContinuationFormatter::uppercasingFirstLetter("ǆemal"), "Ǆemal");
    EXPECT_EQ(ContinuationFormatter::uppercasingFirstLetter("été"), "Été");
    EXPECT_EQ(ContinuationFormatter::uppercasingFirstLetter("👍 ok"), "👍 ok");
}

TEST(ContinuationFormatterTest, HandlesVeryLongTextBeforeTheCaret) {
    std::string before;
    for (int i = 0; i < 2000; ++i) before += "word ";
    before += "end.";
    EXPECT_EQ(ContinuationFormatter::format("next", before, false), " Next");
}

} // namespace
} // namespace talvora
