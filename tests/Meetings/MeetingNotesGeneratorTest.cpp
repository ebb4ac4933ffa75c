#include "Meetings/MeetingNotesGenerator.h"

#include "Meetings/MeetingChunker.h"
#include "foundation/ManualScheduler.h"
#include "foundation/Text.h"
#include "platform/fake/FakeOnDeviceLanguageModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using Reply = FakeOnDeviceLanguageModel::Reply;

MeetingSegment segment(MeetingSpeaker speaker, double start, std::string text) {
    MeetingSegment s;
    s.id = Uuid::random();
    s.speaker = speaker;
    s.start = start;
    s.end = start + 1;
    s.text = std::move(text);
    return s;
}

// A segment whose line ("[00:00] You: " and the text) is `length` characters long, each character
// `unit` (which may be several code points).
MeetingSegment segmentWithLineLength(size_t length, const std::string& unit = "x") {
    const size_t prefix = std::string("[00:00] You: ").size();
    std::string text;
    for (size_t i = prefix; i < length; ++i) text += unit;
    return segment(MeetingSpeaker::you, 0, text);
}

std::vector<size_t> chunkLengths(const std::vector<std::string>& chunks) {
    std::vector<size_t> lengths;
    for (const auto& chunk : chunks) lengths.push_back(text::characterCount(chunk));
    return lengths;
}

std::string notesAnswer(const std::string& title, const std::string& summary,
                        std::vector<std::string> keyPoints = {}, std::vector<std::string> decisions = {},
                        std::vector<std::string> actionItems = {}) {
    return Json{{"title", title},
                {"summary", summary},
                {"keyPoints", keyPoints},
                {"decisions", decisions},
                {"actionItems", actionItems}}
        .dump();
}

const char* const kSinglePass =
    "You are a meeting note-taker. Given a timestamped transcript, produce structured notes. In the "
    "transcript, \"You\" is the person recording and \"Others\" are the remote participants. Use only what "
    "was actually said: never invent decisions, names, numbers, or tasks. Keep every list item to one short "
    "line. Leave a list empty when the meeting contains nothing for it.";
const char* const kSection =
    "You are a meeting note-taker summarizing one part of a longer meeting. In the transcript, \"You\" is "
    "the person recording and \"Others\" are the remote participants. In a few terse lines, capture the "
    "topics discussed, any decisions made, and any action items. Use only what was said; do not invent "
    "anything.";
const char* const kConsolidation =
    "You are a meeting note-taker consolidating ordered section summaries of a single meeting into final "
    "structured notes. Merge overlapping points, keep only what the summaries support, and never invent "
    "content. Some sections may read \"[section unavailable]\" \u2014 simply ignore those. Keep every list "
    "item to one short line; leave a list empty when there is nothing for it.";

// Transcript lines

TEST(MeetingChunkerTest, LinesCarryTheStartInMinutesAndSecondsAndTheFixedLabel) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        MeetingSpeaker speaker;
        double start;
        const char* text;
        const char* line;
    };
    const std::vector<Case> cases = {
        {MeetingSpeaker::you, 65.9, "Hello", "[01:05] You: Hello"},
        {MeetingSpeaker::others, 0, "Hi", "[00:00] Others: Hi"},
        {MeetingSpeaker::you, 3 * 3600, "late", "[180:00] You: late"},
        {MeetingSpeaker::others, 75 * 60 + 3.9, " spaced ", "[75:03] Others:  spaced "},
        {MeetingSpeaker::you, -4, "before", "[00:00] You: before"},
        {MeetingSpeaker::you, nan, "nan", "[00:00] You: nan"},
        {MeetingSpeaker::you, inf, "inf", "[00:00] You: inf"},
        {MeetingSpeaker::others, 59.999, "", "[00:59] Others: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(MeetingChunker::line(segment(c.speaker, c.start, c.text)), c.line);
    }
    // A huge start still gives a line, not a crash.
    EXPECT_FALSE(MeetingChunker::line(segment(MeetingSpeaker::you, 1e300, "x")).empty());
}

TEST(MeetingChunkerTest, LinesArePackedUpToTheLimitAndNeverSplit) {
    struct Case {
        const char* what;
        std::vector<size_t> lines;
        int limit;
        std::vector<size_t> chunks;
    };
    const std::vector<Case> cases = {
        {"two long lines", {6000, 6000}, 10000, {6000, 6000}},
        {"one line over the limit", {12000}, 10000, {12000}},
        {"exactly the limit with the line break", {4999, 5000}, 10000, {10000}},
        {"one over the limit", {5000, 5000}, 10000, {5000, 5000}},
        {"packing goes on after a close", {20, 20, 20, 20}, 41, {41, 41}},
        {"limit zero", {15, 15, 15}, 0, {15, 15, 15}},
        {"negative limit", {15, 15}, -7, {15, 15}},
        {"no segments", {}, 10000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MeetingSegment> segments;
        for (size_t length : c.lines) segments.push_back(segmentWithLineLength(length));
        EXPECT_EQ(chunkLengths(MeetingChunker::chunks(segments, c.limit)), c.chunks);
    }
}

TEST(MeetingChunkerTest, ChunksJoinLinesWithSingleBreaksAndCountUserPerceivedCharacters) {
    const std::vector<MeetingSegment> segments = {segment(MeetingSpeaker::you, 1, "one"),
                                                  segment(MeetingSpeaker::others, 2, ""),
                                                  segment(MeetingSpeaker::you, 3, "three")};
    EXPECT_THAT(MeetingChunker::chunks(segments, 10000),
                ElementsAre("[00:01] You: one\n[00:02] Others: \n[00:03] You: three"));

    // "e" with a combining accent is one character in three bytes: two lines of 5000 characters fit a
    // limit of 10001 although they hold far more bytes.
    const std::string accented = "e\xcc\x81";
    const auto accentedLines = MeetingChunker::chunks(
        {segmentWithLineLength(5000, accented), segmentWithLineLength(5000, accented)}, 10001);
    ASSERT_EQ(accentedLines.size(), 1u);
    EXPECT_GT(accentedLines[0].size(), 20000u);
}

// Generation

class MeetingNotesGeneratorTest : public ::testing::Test {
protected:
    ManualScheduler scheduler_;
    FakeOnDeviceLanguageModel model_{scheduler_};
    MeetingNotesGenerator generator_{model_, scheduler_};
    std::vector<MeetingNotesGenerator::Outcome> outcomes_;

    MeetingNotesCall generate(std::vector<MeetingSegment> segments) {
        return generator_.generate(std::move(segments), [this](MeetingNotesGenerator::Outcome outcome) {
            outcomes_.push_back(outcome);
        });
    }

    // Segments that cut into `count` chunks of one line each.
    static std::vector<MeetingSegment> longMeeting(size_t count) {
        std::vector<MeetingSegment> segments;
        for (size_t i = 0; i < count; ++i) segments.push_back(segmentWithLineLength(6000));
        return segments;
    }

    const MeetingNotesGenerator::Outcome& onlyOutcome() const {
        EXPECT_EQ(outcomes_.size(), 1u);
        return outcomes_.at(0);
    }
    Error onlyError() const {
        const auto& outcome = onlyOutcome();
        EXPECT_FALSE(outcome);
        return outcome ? Error() : outcome.error();
    }
};

TEST_F(MeetingNotesGeneratorTest, AShortMeetingIsOneStructuredRequest) {
    model_.enqueue(Reply::answer(notesAnswer("  Budget review \n", " We went over the budget. ",
                                             {" Travel is over plan ", "", " "}, {"Cut travel"},
                                             {" Send the sheet", "\t"})));
    generate({segment(MeetingSpeaker::you, 65.9, "Shall we look at travel?"),
              segment(MeetingSpeaker::others, 70, "Yes, it is over plan.")});
    EXPECT_TRUE(outcomes_.empty()) << "the completion never runs inside generate()";
    scheduler_.runPending();

    ASSERT_TRUE(onlyOutcome()) << onlyOutcome().error().message;
    EXPECT_EQ(*onlyOutcome(), (MeetingNotes{"Budget review",
                                            "We went over the budget.",
                                            {"Travel is over plan"},
                                            {"Cut travel"},
                                            {"Send the sheet"}}));

    const auto requests = model_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(model_.instructionsOfRequest(0), kSinglePass);
    EXPECT_EQ(text::characterCount(kSinglePass), 362u);
    EXPECT_EQ(requests[0].prompt,
              "TRANSCRIPT (each line is \"[mm:ss] Speaker: text\"):\n<transcript>\n"
              "[01:05] You: Shall we look at travel?\n[01:10] Others: Yes, it is over plan.\n"
              "</transcript>");
    EXPECT_EQ(requests[0].options, (LanguageModelGenerationOptions{std::nullopt, 0.0, std::nullopt}));
    ASSERT_TRUE(requests[0].schema);
    EXPECT_EQ(requests[0].schema->typeName, "GeneratedMeetingNotes");
    EXPECT_EQ(requests[0].schema->description, "");
    const std::optional<OrderedJson> schema = json::parseOrdered(requests[0].schema->jsonSchema);
    ASSERT_TRUE(schema);
    std::vector<std::string> properties;
    for (const auto& [name, property] : (*schema)["properties"].items()) properties.push_back(name);
    EXPECT_THAT(properties, ElementsAre("title", "summary", "keyPoints", "decisions", "actionItems"));
    EXPECT_EQ((*schema)["properties"]["actionItems"]["description"],
              "Action items or follow-up tasks, each starting with a verb, or an empty list if none");
    EXPECT_EQ((*schema)["properties"]["keyPoints"]["items"]["type"], "string");
}

TEST_F(MeetingNotesGeneratorTest, AnUnavailableModelOrAnEmptyTranscriptEndsBeforeAnyRequest) {
    model_.current = LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::ModelNotReady);
    generate({});
    scheduler_.runPending();
    EXPECT_EQ(onlyError(), MeetingNotesError::unavailable(LanguageModelUnavailableReason::ModelNotReady));
    EXPECT_EQ(onlyError().message,
              "The language model for meeting notes is still loading. Try again in a moment.");

    outcomes_.clear();
    model_.current = LanguageModelAvailability::available();
    generate({});
    scheduler_.runPending();
    EXPECT_EQ(onlyError().message, "There was no transcript to summarize.");
    EXPECT_TRUE(model_.sessions().empty());
}

TEST_F(MeetingNotesGeneratorTest, AShortMeetingFailsWithTheRequestsOwnFailure) {
    const Error refused =
        LanguageModelGenerationError::make(LanguageModelGenerationError::GuardrailViolation);
    const Error decoding = LanguageModelGenerationError::make(LanguageModelGenerationError::DecodingFailure);
    struct Case {
        const char* what;
        Reply reply;
        Error error;
    };
    const std::vector<Case> cases = {
        {"model error", Reply::failure(refused), refused},
        {"not JSON", Reply::answer("Here are your notes: ..."), decoding},
        {"not an object", Reply::answer("[1, 2]"), decoding},
        {"a list missing",
         Reply::answer(R"({"title": "t", "summary": "s", "keyPoints": [], "decisions": []})"), decoding},
        {"a list item not a text",
         Reply::answer(
             R"({"title": "t", "summary": "s", "keyPoints": [3], "decisions": [], "actionItems": []})"),
         decoding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        outcomes_.clear();
        model_.enqueue(c.reply);
        generate({segment(MeetingSpeaker::you, 0, "hello")});
        scheduler_.runPending();
        EXPECT_EQ(onlyError(), c.error);
    }
    // Nothing is tried again, nor in parts.
    EXPECT_EQ(model_.requests().size(), cases.size());
}

TEST_F(MeetingNotesGeneratorTest, ARequestThatOutlivesItsTimeOutFailsAndItsLateAnswerIsDropped) {
    model_.enqueue(Reply::answer(notesAnswer("Late", "Too late"), 25).ignoringStop());
    generate({segment(MeetingSpeaker::you, 0, "hello")});
    scheduler_.runPending();
    scheduler_.advance(19.9);
    EXPECT_TRUE(outcomes_.empty());
    scheduler_.advance(0.1);
    EXPECT_EQ(onlyError(), MeetingNotesError::timedOut(20));
    EXPECT_EQ(onlyError().message, "Meeting notes generation timed out after 20 seconds.");
    EXPECT_TRUE(model_.requests()[0].stopRequested);

    scheduler_.advance(10);
    EXPECT_EQ(outcomes_.size(), 1u);
    EXPECT_TRUE(model_.requests()[0].completed) << "the late answer did arrive";
}

TEST_F(MeetingNotesGeneratorTest, ALongMeetingIsSummarisedInPartsAndAFailedPartLeavesAPlaceholder) {
    const auto segments = longMeeting(3);
    const auto chunks = MeetingChunker::chunks(segments, MeetingNotesGenerator::kMaxChunkCharacters);
    ASSERT_EQ(chunks.size(), 3u);
    model_.enqueue(Reply::answer("  Budget talk.\nTravel over plan.\n\n", 2));
    model_.enqueue(Reply::hang());
    model_.enqueue(Reply::answer("Hiring plan.", 1));
    model_.enqueue(Reply::answer(notesAnswer("Planning", "Budget and hiring.", {"Budget"}, {}, {"Hire"}), 3));
    generate(segments);
    scheduler_.runPending();

    // One request at a time: the second starts when the first has answered, and its time-out bounds it.
    scheduler_.advance(2);
    EXPECT_EQ(model_.requests().size(), 2u);
    scheduler_.advance(19.9);
    EXPECT_EQ(model_.requests().size(), 2u);
    scheduler_.advance(0.1);
    EXPECT_EQ(model_.requests().size(), 3u);
    scheduler_.advance(4);

    ASSERT_TRUE(onlyOutcome()) << onlyOutcome().error().message;
    EXPECT_EQ(onlyOutcome()->title, "Planning");
    const auto requests = model_.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model_.instructionsOfRequest(i), kSection);
        EXPECT_EQ(requests[i].prompt, "This is part " + std::to_string(i + 1) +
                                          " of 3 of a meeting transcript.\n<transcript>\n" + chunks[i] +
                                          "\n</transcript>");
        EXPECT_FALSE(requests[i].schema);
        EXPECT_EQ(requests[i].options.temperature, 0.0);
    }
    EXPECT_EQ(model_.instructionsOfRequest(3), kConsolidation);
    EXPECT_EQ(text::characterCount(kSection), 303u);
    EXPECT_EQ(text::characterCount(kConsolidation), 366u);
    EXPECT_EQ(requests[3].prompt, "SECTION SUMMARIES (in meeting order):\n<summaries>\n"
                                  "Section 1:\nBudget talk.\nTravel over plan.\n\n"
                                  "Section 2:\n[section unavailable]\n\n"
                                  "Section 3:\nHiring plan.\n"
                                  "</summaries>");
    EXPECT_TRUE(requests[3].schema);
    // Every request had a session of its own.
    EXPECT_EQ(model_.sessions().size(), 4u);
}

TEST_F(MeetingNotesGeneratorTest, WhenEveryPartFailsNoConsolidationIsAsked) {
    model_.enqueue(Reply::failure(LanguageModelGenerationError::rateLimited()));
    model_.enqueue(Reply::answer(" \n\t "));
    model_.enqueue(Reply::hang());
    generate(longMeeting(3));
    scheduler_.runPending();
    scheduler_.advance(20);
    EXPECT_EQ(onlyError(), MeetingNotesError::allSectionsFailed());
    EXPECT_EQ(onlyError().message, "Meeting notes could not be generated from any part of the transcript.");
    EXPECT_EQ(model_.requests().size(), 3u);
}

TEST_F(MeetingNotesGeneratorTest, TheConsolidationsFailureIsTheGenerationsFailure) {
    model_.enqueue(Reply::answer("One."));
    model_.enqueue(Reply::answer("Two."));
    model_.enqueue(Reply::hang());
    generate(longMeeting(2));
    scheduler_.runPending();
    scheduler_.advance(20);
    EXPECT_EQ(onlyError(), MeetingNotesError::timedOut(20));
}

TEST_F(MeetingNotesGeneratorTest, CancellingEndsTheRunningRequestAtOnce) {
    struct Case {
        const char* what;
        size_t chunks;
        std::vector<Reply> replies;
        double cancelAt;
        Error error;
        size_t requests;
    };
    const std::vector<Case> cases = {
        {"one chunk", 1, {Reply::hang()}, 5, Error::cancelled(), 1},
        {"a late answer of a model that ignores the stop",
         1,
         {Reply::answer(notesAnswer("t", "s"), 8).ignoringStop()},
         5,
         Error::cancelled(),
         1},
        {"after a part was summarised",
         3,
         {Reply::answer("One."), Reply::answer("Two.", 10)},
         5,
         Error::cancelled(),
         2},
        {"before any part was summarised",
         3,
         {Reply::answer("One.", 10)},
         5,
         MeetingNotesError::allSectionsFailed(),
         1},
        {"before the generation began", 1, {}, 0, Error::cancelled(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualScheduler scheduler;
        FakeOnDeviceLanguageModel model(scheduler);
        MeetingNotesGenerator generator(model, scheduler);
        for (const Reply& reply : c.replies) model.enqueue(reply);
        std::vector<MeetingNotesGenerator::Outcome> outcomes;
        const std::vector<MeetingSegment> segments =
            c.chunks == 1 ? std::vector<MeetingSegment>{segment(MeetingSpeaker::you, 0, "hi")}
                          : longMeeting(c.chunks);
        MeetingNotesCall call =
            generator.generate(segments, [&](auto outcome) { outcomes.push_back(outcome); });
        if (c.cancelAt > 0) scheduler.advance(c.cancelAt);
        EXPECT_FALSE(call.isFinished());
        call.cancel();
        scheduler.runPending();
        ASSERT_EQ(outcomes.size(), 1u);
        ASSERT_FALSE(outcomes[0]);
        EXPECT_EQ(outcomes[0].error(), c.error);
        EXPECT_TRUE(call.isFinished());
        EXPECT_EQ(model.requests().size(), c.requests);
        if (!model.requests().empty()) {
            EXPECT_TRUE(model.requests().back().stopRequested);
        }
        scheduler.advance(60);
        EXPECT_EQ(outcomes.size(), 1u);
    }
}

TEST_F(MeetingNotesGeneratorTest, AGeneratorThatGoesAwayReportsNothingMore) {
    ManualScheduler scheduler;
    FakeOnDeviceLanguageModel model(scheduler);
    model.enqueue(Reply::hang());
    bool reported = false;
    {
        MeetingNotesGenerator generator(model, scheduler);
        generator.generate({segment(MeetingSpeaker::you, 0, "hi")}, [&](auto) { reported = true; });
        scheduler.runPending();
    }
    scheduler.advance(60);
    EXPECT_FALSE(reported);
    EXPECT_TRUE(model.requests().at(0).stopRequested);
}

} // namespace
} // namespace talvora
