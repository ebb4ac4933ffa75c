// Spoken tokens in a real terminal: the development build stands a file's text in for the language model,
// so what smart cleanup answers is known whatever the speech analyser heard. In a terminal, a command
// said after "run slash" and a mention said with "at sign" become tokens, while ordinary words after
// "slash" and a bare "at" arrive as they were said.
#include "e2e/DictationHarness.h"

#include <gtest/gtest.h>

#include <iostream>

namespace talvora::testing {
namespace {

constexpr const char* kAnswer =
    "Press slash again to search, add at checkout, then run slash deploy and ping at sign dana.";
constexpr const char* kTyped =
    "Press slash again to search, add at checkout, then run /deploy and ping @dana.";

TEST(LiteralTokensEndToEnd, ATerminalGetsCommandsAndMentionsButKeepsOrdinaryWords) {
    TempDir folder;
    DictationHarness::Options options;
    options.target = TargetApplication::Terminal;
    options.settings = {{"smart_cleanup_mode", std::string("smart")}};
    options.modelReplyFile = folder / "model-reply.txt";
    writeFile(*options.modelReplyFile, kAnswer);
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, options);
    if (!harness) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    ASSERT_TRUE(harness->activateTarget()) << "the terminal did not become the active window";

    std::string failure;
    const auto text = harness->dictate(failure);
    ASSERT_TRUE(text) << failure;
    std::cout << "typed: \"" << *text << "\"\n";
    const auto runs = harness->history();
    ASSERT_FALSE(runs.empty());
    EXPECT_TRUE(runs.front().postProcessingStatus.starts_with("Smart on-device cleanup succeeded"))
        << runs.front().postProcessingStatus;
    EXPECT_EQ(trimmed(*text), kTyped) << harness->app().tail();
    EXPECT_FALSE(harness->app().exited()) << harness->app().tail();
}

} // namespace
} // namespace talvora::testing
