#include "postprocessing/ScratchCommandMatcher.h"

#include <gtest/gtest.h>

#include <string>

namespace talvora {
namespace {

TEST(ScratchCommandMatcherTest, TheWholeDictationMustBeAScratchPhrase) {
    const char* commands[] = {"Scratch that.",       "scratch   this", "DELETE THAT!",
                              "...delete this",      "scratch-that",   "—delete, THIS!",
                              "\n scratch\tthat \n", "«scratch that»", "🙄 scratch that 🙄"};
    for (const char* input : commands) {
        SCOPED_TRACE(input);
        EXPECT_TRUE(ScratchCommandMatcher::isScratchCommand(input));
    }
    const char* notCommands[] = {
        "scratch that please", "scratch",           "", "   ", "?!", "scratchthat", "no scratch that",
        "delete these",        "scratch that\u0301"};
    for (const char* input : notCommands) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(ScratchCommandMatcher::isScratchCommand(input));
    }
}

TEST(ScratchCommandMatcherTest, NormalisesPunctuationAndSymbolsToSingleSpaces) {
    EXPECT_EQ(ScratchCommandMatcher::normalize("Scratch that."), "scratch that");
    EXPECT_EQ(ScratchCommandMatcher::normalize("—delete, THIS!"), "delete this");
    EXPECT_EQ(ScratchCommandMatcher::normalize("a+b=c $5 ÉTÉ"), "a b c 5 été");
    EXPECT_EQ(ScratchCommandMatcher::normalize(" ... "), "");
}

} // namespace
} // namespace talvora
