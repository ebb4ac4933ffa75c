#include "postprocessing/InsertedTextDiff.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvora {
namespace {

TEST(InsertedTextDiffTest, FindsShortWordChangesAndIgnoresEverythingElse) {
    struct Case {
        const char* name;
        std::string inserted;
        std::string current;
        std::optional<LearnedCorrection> expected;
    };
    const Case cases[] = {
        {"a fixed name", "I met Jon yesterday", "I met John yesterday", LearnedCorrection{"Jon", "John"}},
        {"case only", "Please ask jon", "Please ask Jon", std::nullopt},
        {"accent and full stop", "See you at the cafe", "See you at the café.",
         LearnedCorrection{"cafe", "café."}},
        {"text typed after", "Hello", "Hello world", LearnedCorrection{"Hello", "Hello world"}},
        {"a word deleted", "send it to Bob now", "send it now", LearnedCorrection{"to Bob now", "now"}},
        {"two words replaced", "call Anna Smith today", "call Ana Smyth today",
         LearnedCorrection{"Anna Smith", "Ana Smyth"}},
        {"four words on one side", "we saw a b c d here", "we saw the x here", std::nullopt},
        {"spacing only", "New  York", "New York", std::nullopt},
        {"punctuation only", "ok then", "ok, then", std::nullopt},
        {"equal after trimming", "  same text ", "same text\n", std::nullopt},
        {"empty now", "something", "   ", std::nullopt},
        {"empty before", "", "something", std::nullopt},
        {"longer than 40 characters", "see x", "see " + std::string(41, 'y'), std::nullopt},
        {"a change inside a long text", "lorem ipsum dolor sit amet Jon consectetur adipiscing elit",
         "lorem ipsum dolor sit amet John consectetur adipiscing elit", LearnedCorrection{"Jon", "John"}},
        {"composed and decomposed forms are one text", "Zoe\xCC\x88 left", "Zo\xC3\xAB left", std::nullopt},
        {"emoji are whole characters", "thanks 👍 Jon", "thanks 👍 John", LearnedCorrection{"Jon", "John"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InsertedTextDiff::correction(c.inserted, c.current), c.expected);
    }
}

TEST(InsertedTextDiffTest, WideningAndTheMeaningfulFilter) {
    EXPECT_EQ(InsertedTextDiff::expandToWords("I met Jon yesterday", 8, 11), "Jon");
    EXPECT_EQ(InsertedTextDiff::expandToWords("one two", 3, 3), "one two"); // widened both ways
    EXPECT_EQ(InsertedTextDiff::expandToWords("a   b", 2, 2), "");          // only white space
    EXPECT_EQ(InsertedTextDiff::expandToWords("", 0, 0), "");
    EXPECT_EQ(InsertedTextDiff::expandToWords("abc", 10, 10), "abc");
    EXPECT_EQ(InsertedTextDiff::normalize("Café-Straße 2!"), "caféstraße2");
    EXPECT_FALSE(InsertedTextDiff::isMeaningful("...", "!!!"));
    EXPECT_FALSE(InsertedTextDiff::isMeaningful("one two three four", "one"));
    EXPECT_TRUE(InsertedTextDiff::isMeaningful("one two three", "uno"));
}

} // namespace
} // namespace talvora
