#include "Transcription/LiveTranscriptBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace talvora {
namespace {

LiveTranscriptBuffer buffer(std::string finalized, std::string tail, int budget = 220) {
    return LiveTranscriptBuffer{std::move(finalized), std::move(tail), budget};
}

TEST(LiveTranscriptBufferTest, FullTextJoinsWhatIsThere) {
    EXPECT_EQ(buffer("", "").fullText(), "");
    EXPECT_EQ(buffer("hello", "").fullText(), "hello");
    EXPECT_EQ(buffer("", "world").fullText(), "world");
    EXPECT_EQ(buffer("hello", "world").fullText(), "hello world");
}

TEST(LiveTranscriptBufferTest, RedecodesConfirmTheWordsMoreThanHalfTheShownTextAgreesOn) {
    struct Case {
        const char* name;
        LiveTranscriptBuffer before;
        std::string decode;
        LiveTranscriptBuffer after;
    };
    const Case cases[] = {
        {"first decode is all tail", buffer("", ""), "  hello there\n", buffer("", "hello there")},
        {"punctuation and case do not matter, the new spelling wins", buffer("", "hello world how"),
         "Hello, world. How are you", buffer("Hello, world. How", "are you")},
        {"half is not enough", buffer("one two", "three four"), "one two five six seven",
         buffer("", "one two five six seven")},
        {"the prefix is recomputed, not kept", buffer("a b c", "d"), "x b c d e", buffer("", "x b c d e")},
        {"a shorter decode confirms all it agrees on", buffer("", "alpha beta gamma"), "alpha beta",
         buffer("alpha beta", "")},
        {"words that are only punctuation agree", buffer("", "so - then"), "so — then what",
         buffer("so — then", "what")},
        {"blank decode changes nothing", buffer("kept", "tail"), " \n\t ", buffer("kept", "tail")},
        {"any white space separates words", buffer("", "a\nb"), "a\u2003b c", buffer("a b", "c")},
    };
    for (const auto& c : cases) {
        LiveTranscriptBuffer b = c.before;
        b.applyRedecode(c.decode);
        EXPECT_EQ(b, c.after) << c.name << ": got [" << b.finalized << "] [" << b.volatileTail << "]";
    }
}

TEST(LiveTranscriptBufferTest, DisplayTextKeepsTheLastCharactersWithoutTheCutWord) {
    struct Case {
        const char* name;
        std::string text;
        int budget;
        std::string shown;
    };
    std::string exactly(220, 'a');
    exactly[100] = ' ';
    const Case cases[] = {
        {"at the budget: whole", exactly, 220, exactly},
        {"one over: cut, then the partial first word goes", "z" + exactly, 220, exactly.substr(101)},
        {"a kept text whose only space ends it stays as cut", "abcdefgh ", 5, "efgh "},
        {"no space at all", "abcdefgh", 3, "fgh"},
        {"characters, not bytes: accents and flags count once", "héllo wörld 🇩🇪🇫🇷", 9, "wörld 🇩🇪🇫🇷"},
        {"combining marks stay with their letter", "ab e\u0301e\u0301", 3, "e\u0301e\u0301"},
    };
    for (const auto& c : cases) {
        LiveTranscriptBuffer b = buffer("", c.text, c.budget);
        EXPECT_EQ(b.displayText(), c.shown) << c.name;
    }
    // The budget applies to the joined text.
    EXPECT_EQ(buffer("one two", "three", 9).displayText(), "three");
}

} // namespace
} // namespace talvora
