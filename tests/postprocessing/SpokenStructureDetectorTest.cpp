#include "postprocessing/SpokenStructureDetector.h"

#include "postprocessing/DeliveredWordsSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace talvora {
namespace {

struct StructureCase {
    const char* input;
    std::optional<SpokenStructureRequest> expected;
};

void expectDetected(const std::vector<StructureCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto found = SpokenStructureDetector::detect(c.input);
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(rawValue(found->mode), rawValue(c.expected->mode));
            EXPECT_EQ(found->count, c.expected->count);
            EXPECT_EQ(found->strippedTranscript, c.expected->strippedTranscript);
        }
    }
}

// Each transcript holds a request; whether it asks for a shape as such.
void expectAsksForShape(const std::vector<std::pair<const char*, bool>>& cases) {
    for (const auto& [input, asks] : cases) {
        SCOPED_TRACE(input);
        auto found = SpokenStructureDetector::detect(input);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->asksForShape, asks);
    }
}

TEST(SpokenStructureDetectorTest, FindsCountedLists) {
    using enum WritingMode;
    expectDetected({
        {"give me three bullet points about the launch plan",
         SpokenStructureRequest{Bullets, 3, "the launch plan"}},
        {"list five numbered steps for onboarding", SpokenStructureRequest{Numbered, 5, "onboarding"}},
        {"a couple of reasons why we should wait", SpokenStructureRequest{Bullets, 2, "why we should wait"}},
        {"A Couple things to fix", SpokenStructureRequest{Bullets, 2, "to fix"}},
        {"a few quick items: milk, eggs", SpokenStructureRequest{Bullets, 3, ": milk, eggs"}},
        {"give me 12 points", SpokenStructureRequest{Bullets, 12, ""}},
        {"give me 20 points", SpokenStructureRequest{Bullets, 20, ""}},
        {"  can you summarize this in four short points of the memo  ",
         SpokenStructureRequest{Bullets, 4, "the memo"}},
        {"I have two things to say", SpokenStructureRequest{Bullets, 2, "I have to say"}},
        {"Here in TEN STEPS: set up", SpokenStructureRequest{Bullets, 10, "Here: set up"}},
        // "numbered" anywhere in the transcript asks for numbers.
        {"three steps, numbered please", SpokenStructureRequest{Numbered, 3, ", numbered please"}},
    });
}

// A count of things asks for a list only with a verb that asks for one or with the words of a list;
// otherwise it may be part of a sentence, and a cleanup must keep its words.
TEST(SpokenStructureDetectorTest, ACountedListAsksForAShapeWithALeadInVerbOrAListsOwnWords) {
    expectAsksForShape({
        {"give me three bullet points about the launch plan", true},
        {"list five numbered steps for onboarding", true},
        {"can you summarize this in four short points of the memo", true},
        {"make it into three items", true},
        {"five bullet points about the launch", true},
        {"three numbered steps for setup", true},
        {"I have two things to say", false},
        {"I have two reasons to stay", false},
        {"a couple of reasons why we should wait", false},
        {"in two steps you reach the door", false},
        {"we did it as three steps", false},
        {"the recipe has five quick steps", false},
    });
}

// A count of things asks for a list only in a sentence that is itself the request: inside a sentence
// ("If you give me three reasons to go, I will.") the words are the sentence's own, and the model gets
// every one of them. Each case as written and as the speech analyser writes it.
TEST(SpokenStructureDetectorTest, ACountedListAsksOnlyWhereItsSentenceIsTheRequest) {
    const std::pair<const char*, bool> cases[] = {
        {"If you give me three reasons to go, I will.", false},
        {"She could list five things she hates about Mondays.", false},
        {"We wrote five bullet points about the launch.", false},
        {"Tell them to give me two items from the shelf.", false},
        {"Give me three reasons to go.", true},
        {"Can you give me three bullet points about the launch?", true},
        {"Okay, list five numbered steps for onboarding.", true},
        {"Please give me three reasons to stay.", true},
        {"Five bullet points about the launch.", true},
    };
    for (const auto& [written, asks] : cases) {
        for (const std::string& shape : {std::string(written), cleanupcorpus::analyserShape(written)}) {
            SCOPED_TRACE(shape);
            const auto found = SpokenStructureDetector::detect(shape);
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(found->asksForShape, asks);
            const RuleChain::Outcome outcome = RuleChain::run(shape, EmojiPolicy::Never, {});
            if (asks) {
                ASSERT_TRUE(outcome.structure.has_value());
                EXPECT_EQ(outcome.structure->count, found->count);
            } else {
                EXPECT_FALSE(outcome.structure.has_value());
                EXPECT_EQ(outcome.smartInput, shape);
            }
        }
    }
    // The request asks after a sentence of its own, and a count in a sentence before it does not hide it.
    const auto later =
        SpokenStructureDetector::detect("I have two reasons to stay. Give me three bullet points.");
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->asksForShape);
    EXPECT_EQ(later->count, 3);
}

// A named shape asks for the dictation's shape only in a sentence that is itself the request, addressed
// to the dictation. Told of as done, reported, closing a sentence about something else or going on
// after it, the words are the sentence's own.
TEST(SpokenStructureDetectorTest, ANamedShapeAsksForAShapeOnlyWhereItReadsAsARequest) {
    expectAsksForShape({
        {"write this as an email: hi Sam, thanks", true},
        {"write this as an email hi sam thanks for the notes", true},
        {"can you turn it into a numbered list", true},
        {"could you make it a bullet list", true},
        {"Please format this as prose. The rest", true},
        {"hi sam thanks for the notes. Write this as an email.", true},
        {"make it a bullet list please", true},
        {"as a list: milk, eggs, bread", true},
        {"Milk, eggs and bread. As a list please.", true},
        {"Milk, eggs and bread.\nTurn it into a list", true},
        {"Done? Make it a numbered list!", true},
        {"Okay, write this as an email. Hi Sam.", true},
        {"Thanks. Please, turn it into a list.", true},
        {"the receipt came as an email from the shop", false},
        {"she sent the minutes as notes to everyone", false},
        {"we read it as prose rather than poetry", false},
        {"he put the steps up as a list on the whiteboard", false},
        {"I kept them as notes", false},
        {"the shop sent the receipt as an email", false},
        {"we should make it a list", false},
        {"I'll write this as an email", false},
        {"I\u2019ll write this as an email", false},
        {"I had to turn it into a list of chores for the kids", false},
        {"they put it as a list and then forgot about it", false},
        // Reported, or closing a sentence about something else.
        {"my teacher always said write it as prose", false},
        {"She told me: write it as prose, not as a list.", false},
        {"She told me: write it as prose.", false},
        {"Sam, write this as an email.", false},
        {"He said \"write it as prose\" and left.", false},
        {"I'll send the figures to you, as a list.", false},
        {"milk, eggs, bread, as a list", false},
        {"groceries, make this a list", false},
        {"milk eggs bread make this a list", false},
        {"the kids write it as prose", false},
        // Opening the dictation but going on as a sentence of its own.
        {"Make it a list, then share it with the team.", false},
        {"Write it as an email, Sam.", false},
        {"As a list, it is far too long.", false},
        {"as notes the meeting moved to friday", false},
        {"make it a list of chores", false},
        {"write it as prose rather than verse", false},
        {"turn it into a list everyone can read", false},
        {"write this as an email to the board", false},
    });
}

// What a request leaves for the cleanup: the other sentences whole, without a stray mark or a leading
// ". " where the request stood.
TEST(SpokenStructureDetectorTest, ARequestLeavesTheOtherSentencesWhole) {
    using enum WritingMode;
    expectDetected({
        {"Write this as an email. Hi Sam, thanks for the call.",
         SpokenStructureRequest{Email, std::nullopt, "Hi Sam, thanks for the call."}},
        {"Hi Sam, thanks for the call. Write this as an email.",
         SpokenStructureRequest{Email, std::nullopt, "Hi Sam, thanks for the call."}},
        {"As a list: milk, eggs, bread", SpokenStructureRequest{Bullets, std::nullopt, "milk, eggs, bread"}},
        {"Thanks. Make it a numbered list please. Step one, unplug it.",
         SpokenStructureRequest{Numbered, std::nullopt, "Thanks. Step one, unplug it."}},
        {"Can you write this as notes?\nMet Dana, budget approved.",
         SpokenStructureRequest{Notes, std::nullopt, "Met Dana, budget approved."}},
        {"write this as an email hi sam thanks for the notes",
         SpokenStructureRequest{Email, std::nullopt, "hi sam thanks for the notes"}},
        // A word after the request is the dictation's, even one a counted list would drop.
        {"Write this as an email. For the record, we agreed.",
         SpokenStructureRequest{Email, std::nullopt, "For the record, we agreed."}},
        {"turn it into a numbered list", SpokenStructureRequest{Numbered, std::nullopt, ""}},
        {"Okay, write this as an email. Hi Sam.", SpokenStructureRequest{Email, std::nullopt, "Hi Sam."}},
    });
}

// Real requests in the three shapes a transcript comes in. Without marks the end of a sentence cannot be
// seen: only a request with a lead-in verb that opens the dictation, or one that is the whole of it, is
// still told there; the others keep their words for the model to read.
TEST(SpokenStructureDetectorTest, RealRequestsAreToldInEveryShapeThatShowsWhereTheyEnd) {
    using enum WritingMode;
    struct Case {
        const char* written;
        WritingMode mode;
        bool withoutMarks; // still told in lower case without marks
    };
    const Case cases[] = {
        {"Write this as an email. Hi Sam, thanks for the call.", Email, true},
        {"Can you write this as notes? Budget approved, hiring paused.", Notes, true},
        {"Turn it into a numbered list.", Numbered, true},
        {"Make it a bullet list please.", Bullets, true},
        {"Please format this as prose.", Prose, true},
        {"As a list: milk, eggs, bread", Bullets, false},
        {"Hi Sam, thanks for the call. Write this as an email.", Email, false},
        {"Milk, eggs, bread. Turn it into a list.", Bullets, false},
        {"Please format this as prose. First we met, then we left.", Prose, false},
    };
    for (const auto& c : cases) {
        for (const std::string& shape : {std::string(c.written), cleanupcorpus::sentenceCase(c.written),
                                         cleanupcorpus::analyserShape(c.written)}) {
            SCOPED_TRACE(shape);
            const bool marked = shape.find_first_of(".,:?") != std::string::npos;
            const auto found = SpokenStructureDetector::detect(shape);
            const bool told = found && found->asksForShape;
            EXPECT_EQ(told, marked || c.withoutMarks);
            if (told) {
                EXPECT_EQ(rawValue(found->mode), rawValue(c.mode));
            }
        }
    }
}

// The first phrase that asks decides, even after one that is the sentence's own; a count of things in
// a sentence gives way to a named shape that asks.
TEST(SpokenStructureDetectorTest, ARequestAfterTheSameWordsInASentenceIsFound) {
    using enum WritingMode;
    expectDetected({
        {"the receipt came as an email from the shop. As notes please.",
         SpokenStructureRequest{Notes, std::nullopt, "the receipt came as an email from the shop."}},
        {"I have two reasons to stay. As a list please",
         SpokenStructureRequest{Bullets, std::nullopt, "I have two reasons to stay."}},
    });
    EXPECT_TRUE(
        SpokenStructureDetector::detect("I have two reasons to stay. As a list please")->asksForShape);
    // The same phrase twice: the second one asks.
    auto twice =
        SpokenStructureDetector::detect("it came as an email from the shop. Write this as an email.");
    ASSERT_TRUE(twice);
    EXPECT_TRUE(twice->asksForShape);
    EXPECT_EQ(twice->strippedTranscript, "it came as an email from the shop.");
}

TEST(SpokenStructureDetectorTest, CountsOutsideTwoToTwentyAreNoCountedList) {
    expectDetected({
        {"give me 1 point", std::nullopt},
        {"give me 25 points", std::nullopt},
        {"give me one point", std::nullopt},
        {"give me 99999999999999999999 points", std::nullopt},
        // Digits of other scripts are no number.
        {"give me ٣ points", std::nullopt},
        // The named shapes are still looked for.
        {"give me 1 point as a list",
         SpokenStructureRequest{WritingMode::Bullets, std::nullopt, "give me 1 point"}},
    });
}

TEST(SpokenStructureDetectorTest, FindsNamedShapes) {
    using enum WritingMode;
    expectDetected({
        {"write this as an email: hi Sam, thanks",
         SpokenStructureRequest{Email, std::nullopt, "hi Sam, thanks"}},
        {"turn it into a numbered list", SpokenStructureRequest{Numbered, std::nullopt, ""}},
        {"make it a bullet list please", SpokenStructureRequest{Bullets, std::nullopt, ""}},
        // Found, but the sentence's own words (it asks for no shape).
        {"I kept them as notes", SpokenStructureRequest{Notes, std::nullopt, "I kept them"}},
        {"Please format this as prose. The rest", SpokenStructureRequest{Prose, std::nullopt, "The rest"}},
        {"put that as a bulleted list", SpokenStructureRequest{Bullets, std::nullopt, ""}},
        {"groceries, make this a list", SpokenStructureRequest{Bullets, std::nullopt, "groceries,"}},
        {"can you make it to notes", SpokenStructureRequest{Notes, std::nullopt, ""}},
        // The table order decides: "numbered list" before "list".
        {"as a list, no, as a numbered list",
         SpokenStructureRequest{Numbered, std::nullopt, "as a list, no,"}},
    });
}

TEST(SpokenStructureDetectorTest, OrdinarySpeechIsNoRequest) {
    expectDetected({
        {"send an email to Bob", std::nullopt},
        {"my notes are here", std::nullopt},
        {"as listed above", std::nullopt},
        {"an email thread", std::nullopt},
        {"", std::nullopt},
        {" \n\t ", std::nullopt},
        {"!!!", std::nullopt},
        {"三つのポイント 👍", std::nullopt},
    });
}

TEST(SpokenStructureDetectorTest, FindsARequestInAVeryLongTranscript) {
    std::string body;
    for (int i = 0; i < 300; ++i) body += "we talked about the roadmap ";
    auto found = SpokenStructureDetector::detect(body + "give me five bullet points");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->count, 5);
    body.pop_back();
    EXPECT_EQ(found->strippedTranscript, body);
}

TEST(SpokenStructureDetectorTest, ModesHaveTheirRawNames) {
    const char* names[] = {"auto", "prose", "bullets", "numbered", "email", "notes"};
    for (size_t i = 0; i < kWritingModes.size(); ++i) {
        EXPECT_EQ(rawValue(kWritingModes[i]), names[i]);
        EXPECT_EQ(writingModeFromRaw(names[i]), kWritingModes[i]);
    }
    EXPECT_EQ(writingModeFromRaw("Bullets"), std::nullopt);
}

} // namespace
} // namespace talvora
