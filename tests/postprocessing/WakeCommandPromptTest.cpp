#include "postprocessing/WakeCommandPrompt.h"

#include "foundation/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace talvora {
namespace {

constexpr const char* kWakeNeutralGuidance =
    "When the request does not specify a style, shape the result for general writing. Use neutral, readable "
    "punctuation and preserve the speaker's tone. Structure is welcome here: when the speaker clearly "
    "itemizes "
    "steps or tasks, format them as a list with one item per line. An explicit style request always wins.";

TEST(WakeCommandPromptTest, APromptWithNothingKnownIsTheContextBlockAndTheRequest) {
    EXPECT_EQ(WakeCommandPrompt::commandPrompt("  write a haiku about rain \n", std::nullopt, std::nullopt,
                                               std::nullopt, "  ", std::nullopt, std::nullopt, std::nullopt,
                                               {}, WritingFormality::Balanced),
              std::string("Writing context: general writing\nApp-aware guidance: ") + kWakeNeutralGuidance +
                  "\nSPOKEN REQUEST:\n<request>\nwrite a haiku about rain\n</request>");
}

TEST(WakeCommandPromptTest, EverySectionAppearsInOrderWithItsCap) {
    const std::string screen = "  " + std::string(5000, 'w') + "  ";
    const std::string prompt = WakeCommandPrompt::commandPrompt(
        "reply yes", std::string("Mail"), std::string("com.apple.mail"), std::string("Re: lunch"),
        " Replying to Jo", std::string("  pick  "), std::string(" Lunch at noon. "), screen,
        {"Talvora", "Jo"}, WritingFormality::Casual);
    EXPECT_EQ(
        prompt,
        "Destination app: Mail\n"
        "Window: Re: lunch\n"
        "Writing context: email\n"
        "App-aware guidance: When the request does not specify a style, shape the result for email. Use "
        "readable email punctuation and paragraph breaks. Do not invent a greeting, sign-off, subject, or "
        "details. Lists only when the speaker explicitly asks for one. The speaker prefers a relaxed "
        "register: contractions are welcome and punctuation stays light. An explicit style request always "
        "wins.\n"
        "Context:  Replying to Jo\n"
        "Current selected text: pick\n"
        "Preferred spellings: Talvora, Jo\n"
        "VISIBLE WINDOW TEXT (read-only reference; may be partial):\n<screen_text>\n" +
            std::string(2400, 'w') +
            "\n</screen_text>\n"
            "RECENT TEXT INSERTED BY THE USER:\n<previous_text>\nLunch at noon.\n</previous_text>\n"
            "SPOKEN REQUEST:\n<request>\nreply yes\n</request>");
}

TEST(WakeCommandPromptTest, CapsCountCharactersAndVocabularyStopsAtForty) {
    std::vector<std::string> terms;
    for (int i = 0; i < 50; ++i) terms.push_back(std::string("t").append(std::to_string(i)));
    const std::string prompt = WakeCommandPrompt::commandPrompt(
        "go", std::string(std::string(150, 'a') + "é"), std::nullopt, std::string(200, 'b'), "", std::nullopt,
        std::string(std::string(1999, 'p') + "éé"), std::nullopt, terms, WritingFormality::Balanced);
    EXPECT_TRUE(prompt.starts_with("Destination app: " + std::string(100, 'a') +
                                   "\nWindow: " + std::string(160, 'b') + "\n"));
    EXPECT_NE(prompt.find("<previous_text>\n" + std::string(1999, 'p') + "é\n</previous_text>"),
              std::string::npos);
    EXPECT_NE(prompt.find("t39\n"), std::string::npos);
    EXPECT_EQ(prompt.find("t40"), std::string::npos);
}

TEST(WakeCommandPromptTest, TheActionLineDecidesBetweenInsertAndReplace) {
    struct Case {
        const char* answer;
        std::string text;
        bool replaces;
    };
    const Case cases[] = {
        {"INSERT\nThanks, see you at five.", "Thanks, see you at five.", false},
        {"replace_previous\n- First\n- Second", "- First\n- Second", true},
        {"  Insert  \r\n  Hello  ", "Hello", false},
        {"REPLACE_PREVIOUS\u2028Done", "Done", true},
        {"<response>INSERT\nHi</response>", "Hi", false},
        {"Sure! Here you go\nText", "Sure! Here you go\nText", false},
        {"Just one line", "Just one line", false},
        // The action line alone has no text to insert: the keyword is never inserted.
        {"REPLACE_PREVIOUS", "", true},
        {"insert\n  ", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        auto parsed = WakeCommandPrompt::parseWakeCommandOutput(c.answer);
        EXPECT_EQ(parsed.text, c.text) << c.answer;
        EXPECT_EQ(parsed.replacesPreviousText, c.replaces) << c.answer;
    }
}

TEST(WakeCommandPromptTest, SessionInstructionsAreTheThirteenFixedLines) {
    const std::string instructions(WakeCommandPrompt::commandSessionInstructions());
    EXPECT_EQ(text::characterCount(instructions), 1257u);
    EXPECT_TRUE(
        instructions.starts_with("Fulfill the user's spoken request using the provided context.\nResponse "
                                 "format — the first line is exactly REPLACE_PREVIOUS or INSERT"));
    EXPECT_TRUE(instructions.ends_with("\nBe concise by default. Never claim to perform actions outside this "
                                       "response; produce the text the user asked for instead."));
    EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 12);
}

} // namespace
} // namespace talvora
