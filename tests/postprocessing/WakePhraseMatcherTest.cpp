#include "postprocessing/WakePhraseMatcher.h"

#include <gtest/gtest.h>

#include <string>

namespace talvora {
namespace {

struct WakeCase {
    const char* input;
    std::optional<WakePhraseMatch> expected;
};

void expectMatches(const std::vector<WakeCase>& cases, bool plainWakeWordEnabled) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + (plainWakeWordEnabled ? " (plain on)" : " (plain off)"));
        auto found = WakePhraseMatcher::match(c.input, plainWakeWordEnabled);
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(rawValue(found->phrase), rawValue(c.expected->phrase));
            EXPECT_EQ(found->command, c.expected->command);
        }
    }
}

WakePhraseMatch hey(std::string command) { return {WakePhrase::HeyTalvora, std::move(command)}; }

TEST(WakePhraseMatcherTest, AGreetingAndTheNameOpenACommand) {
    const std::vector<WakeCase> cases = {
        {"Hey Talvora, what is the capital of France?", hey("what is the capital of France?")},
        {"hi talvora — summarize this", hey("summarize this")},
        {"  ...hay TALVORA: make it shorter", hey("make it shorter")},
        {"he talvora make a list", hey("make a list")},
        {"Hey, Talvora", hey("")},
        {"Hey Talvora", hey("")},
        {"Hey Talvora.", hey("")},
        {"Hey Talvora!!! 42 is the answer.", hey("42 is the answer.")},
        {"Hey Talvora\n\nwrite a haiku", hey("write a haiku")},
        {"Hey Talvora 👍 do it", hey("do it")},
    };
    expectMatches(cases, false);
    expectMatches(cases, true);
}

TEST(WakePhraseMatcherTest, CommonMishearingsOfTheNameCountAfterAGreeting) {
    const char* heard[] = {"Tal Vora", "Tal-vora", "Al Vora", "Tal Vorad", "Tal Voras", "Tal Devora",
                           "Tal Voro", "Talv Ora", "Alv Ora", "Talvorad",  "Alvora",    "TALVORA"};
    for (const char* name : heard) {
        SCOPED_TRACE(name);
        auto found = WakePhraseMatcher::match(std::string("Hey ") + name + ", open the notes", false);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->phrase, WakePhrase::HeyTalvora);
        EXPECT_EQ(found->command, "open the notes");
    }
}

TEST(WakePhraseMatcherTest, WithoutAGreetingTheTwoWordNameAlwaysCountsAndTheBareNameOnlyWhenEnabled) {
    expectMatches({{"Tal Vora, open a note", hey("open a note")}, {"Talvora, open a note", std::nullopt}},
                  false);
    expectMatches({{"Tal Vora, open a note", hey("open a note")},
                   {"Talvora, open a note", WakePhraseMatch{WakePhrase::Talvora, "open a note"}},
                   {"- talvora", WakePhraseMatch{WakePhrase::Talvora, ""}}},
                  true);
}

TEST(WakePhraseMatcherTest, TheWakePhraseMustOpenTheTranscriptAsWholeWords) {
    const std::vector<WakeCase> cases = {
        {"They said Hey Talvora", std::nullopt},
        {"Hey Talvoran", std::nullopt},
        {"heyTalvora do this", std::nullopt},
        {"Hello Talvora", std::nullopt},
        {"Talvoras are great", std::nullopt},
        {"Hey Talvora2", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"Привет Talvora", std::nullopt},
    };
    expectMatches(cases, false);
    expectMatches(cases, true);
}

TEST(WakePhraseMatcherTest, TheCommandLosesOnlyLeadingCharactersMadeOfSeparators) {
    expectMatches(
        {
            // A space carrying a combining accent is no pure separator.
            {"Hey Talvora, \u0301x", hey(" \u0301x")},
            // A dash carrying a combining mark is no pure separator.
            {"Hey Talvora -\u0301 go", hey("-\u0301 go")},
            // An emoji with a skin tone is all symbols; one with a variation selector is not.
            {"Hey Talvora 👍🏽 go", hey("go")},
            {"Hey Talvora \u2764\uFE0F go", hey("\u2764\uFE0F go")},
            {"Hey Talvora: ¿qué hora es?", hey("qué hora es?")},
            {"Hey Talvora, Ünïcode", hey("Ünïcode")},
        },
        false);
}

TEST(WakePhraseMatcherTest, RecognitionHintsNameTheWakePhrases) {
    ASSERT_EQ(WakePhraseMatcher::recognitionHints.size(), 5u);
    EXPECT_EQ(WakePhraseMatcher::recognitionHints[0], "Hey Talvora");
    EXPECT_EQ(WakePhraseMatcher::recognitionHints[1], "Talvora");
    // Every hint is itself recognised as the wake phrase (the bare name when that is enabled).
    for (auto hint : WakePhraseMatcher::recognitionHints) {
        SCOPED_TRACE(hint);
        EXPECT_TRUE(WakePhraseMatcher::match(std::string(hint) + " go", true));
    }
}

} // namespace
} // namespace talvora
