#include "postprocessing/ModelOutput.h"

#include "postprocessing/SmartCleanupError.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace talvora {
namespace {

std::string repeated(const std::string& unit, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += unit;
    return out;
}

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
        ValidateCase{"10 latin characters allow 210", repeated("a", 210), "abcdefghij", false, false, {}},
        ValidateCase{"but not 211", repeated("a", 211), "abcdefghij", false, false, kExpanded},
        ValidateCase{
            "10 japanese characters allow 70", repeated("あ", 70), "こんにちはさようなら", false, false, {}},
        ValidateCase{"but not 71", repeated("あ", 71), "こんにちはさようなら", false, false, kExpanded},
        ValidateCase{"500 characters allow 1000", repeated("a", 1000), repeated("b", 500), false, false, {}},
        ValidateCase{"but not 1001", repeated("a", 1001), repeated("b", 500), false, false, kExpanded},
        ValidateCase{"500 japanese characters allow 1000 too",
                     repeated("あ", 1000),
                     repeated("い", 500),
                     false,
                     false,
                     {}},
        ValidateCase{"an empty source counts as one character", repeated("a", 201), "", false, false, {}},
        ValidateCase{"expansion allowed", repeated("a", 5000), "abcdefghij", true, false, {}}));

} // namespace
} // namespace talvora
