#include "Meetings/MeetingTranscriptMerger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora {
namespace {

using Words = std::vector<TimedWord>;

// A line as the tests compare it: who, what, when (ids are random).
struct Line {
    MeetingSpeaker speaker;
    std::string text;
    double start;
    double end;

    bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << storedString(line.speaker) << " [" << line.start << "–" << line.end << "] \"" << line.text
               << '"';
}

std::vector<Line> lines(const std::vector<MeetingSegment>& segments) {
    std::vector<Line> out;
    for (const auto& s : segments) out.push_back({s.speaker, s.text, s.start, s.end});
    return out;
}

constexpr auto you = MeetingSpeaker::you;
constexpr auto others = MeetingSpeaker::others;

TEST(MeetingTranscriptMerger, CutsEachTrackAtPausesLongerThanTheGap) {
    struct Case {
        const char* name;
        Words mic;
        Words system;
        std::vector<Line> expected;
    };
    const std::vector<Case> cases{
        {"nothing at all", {}, {}, {}},
        {"a pause longer than the gap starts a new line",
         {{"Hello", 0.0, 0.4}, {"there", 0.5, 0.9}, {"Bye", 3.0, 3.3}},
         {},
         {{you, "Hello there", 0.0, 0.9}, {you, "Bye", 3.0, 3.3}}},
        {"a pause of exactly the gap stays in the line",
         {{"one", 0.0, 1.0}, {"two", 2.5, 3.0}},
         {},
         {{you, "one two", 0.0, 3.0}}},
        {"just over the gap starts a new line",
         {{"one", 0.0, 1.0}, {"two", 2.5001, 3.0}},
         {},
         {{you, "one", 0.0, 1.0}, {you, "two", 2.5001, 3.0}}},
        {"the gap is measured from the latest end in the line, not the previous word's",
         {{"long", 0.0, 5.0}, {"short", 1.0, 2.0}, {"after", 6.0, 6.2}},
         {},
         {{you, "long short after", 0.0, 6.2}}},
        {"words out of order are sorted before cutting",
         {{"c", 4.0, 4.2}, {"a", 0.0, 0.3}, {"b", 0.4, 0.6}},
         {},
         {{you, "a b", 0.0, 0.6}, {you, "c", 4.0, 4.2}}},
        {"blank words widen the line but add no text and no extra space",
         {{"  ", 0.0, 0.2}, {"hi", 0.3, 0.5}, {"\n", 0.6, 1.4}, {" there ", 1.5, 1.7}},
         {},
         {{you, "hi there", 0.0, 1.7}}},
        {"a line of only blank words is kept with an empty text",
         {{" ", 0.0, 0.2}, {"\t", 0.3, 0.5}},
         {},
         {{you, "", 0.0, 0.5}}},
        {"an imported file is the system track alone: every line is the others'",
         {},
         {{"Welcome", 0.0, 0.5}, {"all", 0.6, 0.8}, {"Next", 5.0, 5.5}},
         {{others, "Welcome all", 0.0, 0.8}, {others, "Next", 5.0, 5.5}}},
        {"the tracks interleave by start",
         {{"Hi", 1.0, 1.5}, {"Sure", 6.0, 6.5}},
         {{"Hello", 0.0, 0.5}, {"Ready?", 4.0, 4.5}},
         {{others, "Hello", 0.0, 0.5},
          {you, "Hi", 1.0, 1.5},
          {others, "Ready?", 4.0, 4.5},
          {you, "Sure", 6.0, 6.5}}},
        {"the same start and end: the user's line first",
         {{"mine", 2.0, 3.0}},
         {{"theirs", 2.0, 3.0}},
         {{you, "mine", 2.0, 3.0}, {others, "theirs", 2.0, 3.0}}},
        {"the same start: the shorter line first, whoever spoke it",
         {{"longer", 2.0, 4.0}},
         {{"short", 2.0, 3.0}},
         {{others, "short", 2.0, 3.0}, {you, "longer", 2.0, 4.0}}},
        {"the tracks are not cut across each other: overlapping speech stays in its own lines",
         {{"I", 0.0, 0.2}, {"agree", 0.3, 0.8}},
         {{"we", 0.1, 0.3}, {"decide", 0.4, 0.9}},
         {{you, "I agree", 0.0, 0.8}, {others, "we decide", 0.1, 0.9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(MeetingTranscriptMerger::merge(c.mic, c.system, 1.5)), c.expected);
    }
}

TEST(MeetingTranscriptMerger, ALineKeepsItsWordsInTimeOrderWithEqualWordsInTheirOrder) {
    const Words mic{
        {"b", 1.0, 1.5}, {"a2", 0.5, 0.9}, {"a1", 0.5, 0.7}, {"same-1", 2.0, 2.1}, {"same-2", 2.0, 2.1}};
    auto merged = MeetingTranscriptMerger::merge(mic, {});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].words, (Words{{"a1", 0.5, 0.7},
                                      {"a2", 0.5, 0.9},
                                      {"b", 1.0, 1.5},
                                      {"same-1", 2.0, 2.1},
                                      {"same-2", 2.0, 2.1}}));
    EXPECT_EQ(merged[0].text, "a1 a2 b same-1 same-2");
}

TEST(MeetingTranscriptMerger, EveryMergeMakesNewLineIds) {
    const Words mic{{"one", 0.0, 0.5}, {"two", 4.0, 4.5}};
    auto first = MeetingTranscriptMerger::merge(mic, {});
    auto second = MeetingTranscriptMerger::merge(mic, {});
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(lines(first), lines(second));
    EXPECT_NE(first[0].id, second[0].id);
    EXPECT_NE(first[0].id, first[1].id);
    EXPECT_NE(first[0].id, Uuid());
}

TEST(MeetingTranscriptMerger, TheDefaultGapIsOneAndAHalfSeconds) {
    const Words mic{{"a", 0.0, 1.0}, {"b", 2.5, 3.0}, {"c", 4.6, 5.0}};
    EXPECT_EQ(lines(MeetingTranscriptMerger::merge(mic, {})),
              (std::vector<Line>{{you, "a b", 0.0, 3.0}, {you, "c", 4.6, 5.0}}));
}

} // namespace
} // namespace talvora
