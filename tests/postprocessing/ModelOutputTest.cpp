#include "postprocessing/ModelOutput.h"

#include "postprocessing/SmartCleanupError.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::repeated;

// `count` characters drawn from the alphabet in an order that never repeats a phrase, as a long
// ordinary answer reads.
std::string varied(const std::vector<std::string>& alphabet, size_t count) {
    std::string out;
    std::uint32_t state = 12345;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        out += alphabet[(state >> 16) % alphabet.size()];
    }
    return out;
}
const std::vector<std::string> kLatin{"a", "b", "c", "d", "e", "f", "g", "h", "i", "k",
                                      "l", "m", "n", "o", "p", "r", "s", "t", "u", " "};
const std::vector<std::string> kKana{"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "さ", "し"};

TEST(ModelOutputTest, NormalizationTakesOffWrappersEchoesAndItemTags) {
    struct Case {
        const char* answer;
        const char* expected;
    };
    const Case cases[] = {
        {"<response>Hello there</response>", "Hello there"},
        {"<RESULT> hi </result>", "hi"},
        {"<transcript>the input</transcript> Cleaned text.", "Cleaned text."},
        {"<output><answer>ok</answer></output>", "ok"},
        {"<answer><output>ok</output></answer>", "ok"},
        {"<rewritten_text >Hi.</rewritten_text >", "Hi."},
        {"Use <b>bold</b> here", "Use <b>bold</b> here"},
        {"Keep this <response>", "Keep this <response>"},
        {"<item>Milk</item>\n\n<item>Eggs</item>", "- Milk\n- Eggs"},
        {"<bulleted_list>\n<item>A</item>\n  <item> B </item>\nnote\n</bulleted_list>", "- A\n- B\nnote"},
        {"<previous_text>old</previous_text>\n<screen_text>page</screen_text>\nINSERT\nHi", "INSERT\nHi"},
        {"<transcript>the input</transcript>", ""},
        {"  \n plain text \n", "plain text"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelOutput::normalizeCommandOutput(c.answer), c.expected) << c.answer;
}

TEST(ModelOutputTest, NormalizingTwiceChangesNothing) {
    const std::string once =
        ModelOutput::normalizeCommandOutput("<answer><output> <item>x</item> </output></answer>");
    EXPECT_EQ(once, "- x");
    EXPECT_EQ(ModelOutput::normalizeCommandOutput(once), once);
}

struct ValidateCase {
    const char* label;
    std::string output;
    std::string source;
    bool allowsExpansion;
    bool translationRequested;
    std::optional<Error> error; // nothing: accepted
};

void PrintTo(const ValidateCase& c, std::ostream* out) { *out << c.label; }

const Error kAssistant = SmartCleanupError::invalidOutput("assistant-style response");
const Error kLanguage = SmartCleanupError::invalidOutput("changed the language of the transcript");
const Error kExpanded = SmartCleanupError::invalidOutput("unexpectedly expanded the transcript");
const Error kInvalidText = SmartCleanupError::invalidOutput("contained characters that are not valid text");
const Error kRepeating = SmartCleanupError::invalidOutput("kept repeating itself");
const std::string kSource = "the meeting moved to friday";

class ValidateTest : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(ValidateTest, AcceptsOrRejectsWithTheReason) {
    const auto& c = GetParam();
    auto result = ModelOutput::validate(c.output, c.source, c.allowsExpansion, c.translationRequested);
    if (c.error) {
        ASSERT_FALSE(result.ok()) << c.label;
        EXPECT_EQ(result.error(), *c.error) << c.label;
    } else {
        EXPECT_TRUE(result.ok()) << c.label << ": " << (result.ok() ? "" : result.error().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AssistantOpenings, ValidateTest,
    ::testing::Values(
        ValidateCase{"here is", "Here is the cleaned text", kSource, false, false, kAssistant},
        ValidateCase{"here's", "Here's the text: the meeting moved", kSource, false, false, kAssistant},
        ValidateCase{"curly here’s is not an opening", "Here’s the text", kSource, false, false, {}},
        ValidateCase{"certainly", "Certainly. The meeting moved.", kSource, false, false, kAssistant},
        ValidateCase{"sure with comma", "Sure, the meeting moved.", kSource, false, false, kAssistant},
        ValidateCase{"surely has no comma", "Surely not", kSource, false, false, {}},
        ValidateCase{"i'm sorry", "I'm sorry, I can't help", kSource, false, false, kAssistant},
        ValidateCase{"i am sorry", "I am sorry", kSource, false, false, kAssistant},
        ValidateCase{"as an ai", "As an AI model I cannot", kSource, false, false, kAssistant},
        ValidateCase{"i can't", "I can't do that", kSource, false, true, kAssistant},
        ValidateCase{"i cannot", "I cannot do that", kSource, false, false, kAssistant},
        ValidateCase{"also when expansion is allowed", "Sure, here you go", kSource, true, true,
                     kAssistant}));

// A dictation that itself opens like an assistant reply comes back opening the same way.
INSTANTIATE_TEST_SUITE_P(
    DictationOpensThatWay, ValidateTest,
    ::testing::Values(
        ValidateCase{
            "sure", "Sure, I can make it Thursday.", "sure I can make it Thursday", false, false, {}},
        ValidateCase{
            "here's", "Here's the plan for tomorrow.", "here's the plan for tomorrow", false, false, {}},
        ValidateCase{
            "curly apostrophe in the source", "Here's the plan.", "here’s the plan", false, false, {}},
        ValidateCase{"i can't", "I can't make it tonight.", "I can't make it tonight", false, false, {}},
        ValidateCase{
            "i'm sorry", "I'm sorry I missed your call.", "i'm sorry I missed your call", false, false, {}},
        ValidateCase{
            "certainly", "Certainly not before Friday.", "certainly not before friday", false, false, {}},
        ValidateCase{"as an aide",
                     "As an aide to the mayor, I disagree.",
                     "as an aide to the mayor I disagree",
                     false,
                     false,
                     {}},
        ValidateCase{"only the opening words", "Here is", "here is", false, false, {}},
        ValidateCase{"a selection that opens that way",
                     "Sure, we'll ship it on Monday.",
                     "Sure, we'll ship it monday",
                     true,
                     false,
                     {}},
        ValidateCase{"chatter before a dictation with the same opening",
                     "Sure, here is the cleaned text: sure we can", "sure we can do that", false, false,
                     kAssistant},
        ValidateCase{"a different first word", "Sure, we can.", "surely we can", false, false, kAssistant},
        ValidateCase{"a different second word", "I cannot make it", "I can't make it", false, false,
                     kAssistant}));

INSTANTIATE_TEST_SUITE_P(
    LanguageAndLength, ValidateTest,
    ::testing::Values(
        ValidateCase{"empty", "", kSource, false, false, SmartCleanupError::emptyOutput()},
        ValidateCase{"empty even with everything allowed", "", kSource, true, true,
                     SmartCleanupError::emptyOutput()},
        ValidateCase{"cyrillic answer to a latin transcript", "Встреча перенесена на пятницу", kSource, false,
                     false, kLanguage},
        ValidateCase{"cyrillic when a translation was asked for",
                     "Встреча перенесена на пятницу",
                     kSource,
                     false,
                     true,
                     {}},
        ValidateCase{"han answer to a japanese transcript",
                     "会議延期金曜日移動予定",
                     "会議はきんようびに移動しました",
                     false,
                     false,
                     {}},
        ValidateCase{"short answers are never drift", "Да.", kSource, false, false, {}},
        ValidateCase{"assistant opening wins over drift", "Here is Встреча перенесена на пятницу", kSource,
                     false, false, kAssistant},
        ValidateCase{"10 latin characters allow 210", varied(kLatin, 210), "abcdefghij", false, false, {}},
        ValidateCase{"but not 211", varied(kLatin, 211), "abcdefghij", false, false, kExpanded},
        ValidateCase{
            "10 japanese characters allow 70", varied(kKana, 70), "こんにちはさようなら", false, false, {}},
        ValidateCase{"but not 71", varied(kKana, 71), "こんにちはさようなら", false, false, kExpanded},
        ValidateCase{"500 characters allow 1000", varied(kLatin, 1000), repeated("b", 500), false, false, {}},
        ValidateCase{"but not 1001", varied(kLatin, 1001), repeated("b", 500), false, false, kExpanded},
        ValidateCase{"500 japanese characters allow 1000 too",
                     varied(kKana, 1000),
                     repeated("い", 500),
                     false,
                     false,
                     {}},
        ValidateCase{"an empty source counts as one character", varied(kLatin, 201), "", false, false, {}},
        // A rewrite may grow, to eight times its source or 1500 characters more.
        ValidateCase{"expansion allowed to 1510 on 10", varied(kLatin, 1510), "abcdefghij", true, false, {}},
        ValidateCase{"but not to 1511", varied(kLatin, 1511), "abcdefghij", true, false, kExpanded},
        ValidateCase{"expansion allowed to 8000 on 1000",
                     varied(kLatin, 8000),
                     varied(kKana, 1000) + "abc",
                     true,
                     true,
                     {}},
        ValidateCase{"but not to 8025", varied(kLatin, 8025), varied(kKana, 1000) + "abc", true, true,
                     kExpanded},
        // Runaway repetition, also where growing is allowed.
        ValidateCase{"a sentence over and over", repeated("The plan is set. ", 8), "set the plan", true,
                     false, kRepeating},
        ValidateCase{"one character over and over", "Done" + repeated("!", 120), "done", true, false,
                     kRepeating},
        ValidateCase{
            "a short run is text", "Ha ha ha ha, the plan is set.", "the plan is set", false, false, {}},
        ValidateCase{"a repetition the source has is kept",
                     "Na " + repeated("na ", 40) + "Batman!",
                     repeated("na ", 41) + "batman",
                     false,
                     false,
                     {}},
        // Valid text only: bytes that are no UTF-8, replacement characters, control characters.
        ValidateCase{"invalid UTF-8", "The plan \xff\xfe is set", kSource, false, false, kInvalidText},
        ValidateCase{"a cut-off character", "The plan is set \xE2\x82", kSource, false, false, kInvalidText},
        ValidateCase{"replacement character", "The plan \uFFFD is set", kSource, true, false, kInvalidText},
        ValidateCase{"replacement character the source has",
                     "The plan \uFFFD is set",
                     "the plan \uFFFD is set",
                     false,
                     false,
                     {}},
        ValidateCase{"control character", "The plan\x07 is set", kSource, false, false, kInvalidText},
        ValidateCase{"tabs and line breaks are text", "- one\n-\ttwo\r\n- three", kSource, true, false, {}}));

TEST(ModelOutputTest, LongestRepetitionMeasuresPhrasesRepeatedFourTimesOrMore) {
    struct Case {
        std::string text;
        size_t expected;
    };
    const Case cases[] = {
        {"", 0},
        {"abcabcabc", 0},             // three times
        {"abcabcabcabc", 12},         // four times
        {"xx abcabcabcabcab yy", 14}, // the run may end inside the phrase
        {repeated("é", 10), 10},      // counted in characters
        {repeated("x", 201 * 4), 804},
        // A paragraph over and over, however long it is.
        {"go " + repeated(varied(kLatin, 201), 4), 804},
        {"go " + repeated(varied(kLatin, 201), 3), 0},
        {repeated(varied(kLatin, 640), 6) + " end", 3840},
        {"intro " + repeated(varied(kKana, 333), 5), 1665},
        // A long run of one character inside a repeated paragraph is measured once.
        {repeated(repeated("x", 300) + varied(kLatin, 250), 4), 2200},
    };
    for (const auto& c : cases) EXPECT_EQ(ModelOutput::longestRepetition(c.text), c.expected) << c.text;
    // Ordinary text has at most a short run of one letter or mark.
    EXPECT_LT(ModelOutput::longestRepetition(varied(kLatin, 3000)), 20u);
    EXPECT_LT(ModelOutput::longestRepetition(varied(kLatin, 200'000)), 20u);
    // A text that is one run of a character throughout is measured quickly too.
    EXPECT_EQ(ModelOutput::longestRepetition(repeated("a", 100'000)), 100'000u);
}

TEST(ModelOutputTest, CheckRefusesSuspectCharactersTheSourceDoesNotHave) {
    const std::string source = "the plan is set";
    struct Case {
        const char* name;
        std::string output;
        std::string source;
        bool accepted;
    };
    const Case cases[] = {
        {"C1 control", "the plan\u0085 is set", source, false},
        {"another C1 control", "the plan\u009B is set", source, false},
        {"bidirectional override", "the \u202Enalp is set", source, false},
        {"bidirectional embedding", "the \u202Aplan is set", source, false},
        {"bidirectional isolate", "the \u2066plan\u2069 is set", source, false},
        {"an isolate the source has", "the \u2067plan\u2069 is set", "the \u2067plan\u2069 is set", true},
        {"another isolate than the source has", "the \u2066plan\u2069 is set", "the \u2067plan\u2069 is",
         false},
        {"letters just past the C1 range", "the pl\u00A0\u00E4n is set", source, true},
        {"a left-to-right mark", "the plan\u200E is set", source, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = ModelOutput::check(c.output, c.source, ModelOutput::Length::Expansion);
        EXPECT_EQ(result.ok(), c.accepted);
        if (!c.accepted && !result.ok()) {
            EXPECT_EQ(result.error(), kInvalidText);
        }
    }
    // A reference the answer may quote allows its characters and its repetitions, but not more length.
    const std::string screen = "Re: \u2067\u05E9\u05DC\u05D5\u05DD\u2069 " + repeated("ok ", 60);
    EXPECT_TRUE(ModelOutput::check("Quote: \u2067\u05E9\u05DC\u05D5\u05DD\u2069", "reply",
                                   ModelOutput::Length::Expansion, SmartCleanupError::Feature::WakeCommand,
                                   screen)
                    .ok());
    EXPECT_TRUE(ModelOutput::check(repeated("ok ", 40), "reply", ModelOutput::Length::Expansion,
                                   SmartCleanupError::Feature::WakeCommand, screen)
                    .ok());
    auto tooLong = ModelOutput::check(varied(kLatin, 1600), "reply", ModelOutput::Length::Expansion,
                                      SmartCleanupError::Feature::WakeCommand, varied(kLatin, 3000));
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.error().message,
              "Wake command output was rejected: unexpectedly expanded the transcript");
}

TEST(ModelOutputTest, ARefusalNamesTheFeatureThatAsked) {
    using Feature = SmartCleanupError::Feature;
    const std::pair<Feature, const char*> features[] = {
        {Feature::Cleanup, "Smart cleanup"},   {Feature::EditMode, "Edit Mode"},
        {Feature::Transform, "Transform"},     {Feature::WakeCommand, "Wake command"},
        {Feature::Translation, "Translation"}, {Feature::Chat, "Chat"},
    };
    for (const auto& [feature, name] : features) {
        SCOPED_TRACE(name);
        auto refused = ModelOutput::validate("Here is the text", "the text", true, false, feature);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message,
                  std::string(name) + " output was rejected: assistant-style response");
        auto empty = ModelOutput::validate("", "the text", true, false, feature);
        ASSERT_FALSE(empty.ok());
        EXPECT_EQ(empty.error().message, std::string(name) + " returned no text");
    }
}

} // namespace
} // namespace talvora
