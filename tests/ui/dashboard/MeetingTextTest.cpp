#include "ui/dashboard/MeetingText.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

MeetingSegment line(MeetingSpeaker speaker, std::string text, double start) {
    return {Uuid::random(), speaker, std::move(text), start, start + 1, {}};
}

MeetingNotes notes(std::string title, std::string summary, std::vector<std::string> keyPoints = {},
                   std::vector<std::string> decisions = {}, std::vector<std::string> actionItems = {}) {
    return {std::move(title), std::move(summary), std::move(keyPoints), std::move(decisions),
            std::move(actionItems)};
}

MeetingSession meeting(std::string title, std::optional<MeetingNotes> n = std::nullopt,
                       std::vector<MeetingSegment> segments = {}) {
    MeetingSession m;
    m.id = Uuid::random();
    m.title = std::move(title);
    m.notes = std::move(n);
    m.segments = std::move(segments);
    return m;
}

TEST(MeetingTextTest, TitleFallsBackToTheNotesTitleThenToUntitled) {
    struct Case {
        MeetingSession m;
        const char* title;
    };
    const std::vector<Case> cases = {
        {meeting("  Budget review \n"), "Budget review"},
        {meeting("   ", notes("  Q3 planning ", "")), "Q3 planning"},
        {meeting("", notes(" \t", "summary")), "Untitled meeting"},
        {meeting("\n"), "Untitled meeting"},
        {meeting("Own title", notes("Notes title", "")), "Own title"},
    };
    for (const Case& c : cases) EXPECT_EQ(meetingTitle(c.m), c.title);
}

TEST(MeetingTextTest, SnippetIsTheFirstLineElseTheSummary) {
    const MeetingNotes withSummary = notes("", "  The summary. ");
    EXPECT_EQ(meetingSnippet(meeting("", withSummary, {line(MeetingSpeaker::you, " Hi all ", 0)})), "Hi all");
    EXPECT_EQ(meetingSnippet(
                  meeting("", withSummary,
                          {line(MeetingSpeaker::you, "  ", 0), line(MeetingSpeaker::others, "Second", 2)})),
              "The summary.");
    EXPECT_EQ(meetingSnippet(meeting("", notes("", " "), {line(MeetingSpeaker::you, "", 0)})), std::nullopt);
    EXPECT_EQ(meetingSnippet(meeting("")), std::nullopt);
}

TEST(MeetingTextTest, MinutesAndSeconds) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, const char*>> cases = {
        {-3, "0:00"},   {0, "0:00"},     {0.49, "0:00"},
        {0.5, "0:01"},  {59.5, "1:00"},  {3725, "62:05"},
        {-0.5, "0:00"}, {599.4, "9:59"}, {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {inf, "0:00"},  {-inf, "0:00"},  {1e300, "16666666666666:40"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(mmss(seconds), text) << seconds;
}

TEST(MeetingTextTest, NotesBodyHasOneSectionPerNonEmptyPartSeparatedByAnEmptyLine) {
    EXPECT_EQ(meetingNotesBodyMarkdown(meeting("", notes("T", " word ", {}, {"Ship it", "Hire"}, {}))),
              "## Summary\nword\n\n## Decisions\n- Ship it\n- Hire");
    EXPECT_EQ(meetingNotesBodyMarkdown(meeting("", notes("T", "S", {" a ", ""}, {}, {"Call Bo"}))),
              "## Summary\nS\n\n## Key points\n-  a \n- \n\n## Action items\n- Call Bo");
    EXPECT_EQ(meetingNotesBodyMarkdown(meeting("", notes("T", "", {"only"}))), "## Key points\n- only");
    EXPECT_EQ(meetingNotesBodyMarkdown(meeting("", notes("T", " \n"))), "");
    EXPECT_EQ(meetingNotesBodyMarkdown(meeting("Plain")), "");
}

TEST(MeetingTextTest, CopyMarkdownPutsTheTitleOverTheTrimmedBody) {
    const MeetingSession m = meeting(" Retro ");
    EXPECT_EQ(meetingNotesCopyMarkdown(m, "  "), "# Retro\n");
    EXPECT_EQ(meetingNotesCopyMarkdown(m, ""), "# Retro\n");
    EXPECT_EQ(meetingNotesCopyMarkdown(m, "\n## Summary\nGood.\n\n"), "# Retro\n\n## Summary\nGood.\n");
    EXPECT_EQ(meetingNotesCopyMarkdown(meeting(""), "x"), "# Untitled meeting\n\nx\n");
}

TEST(MeetingTextTest, TranscriptTextNamesEachLinesSpeakerAndStart) {
    MeetingSession m = meeting("", std::nullopt,
                               {line(MeetingSpeaker::you, "Morning.", 4.4),
                                line(MeetingSpeaker::others, " Hi, can you hear me? ", 65.6)});
    EXPECT_EQ(meetingTranscriptText(m), "[0:04] You: Morning.\n[1:06] Others:  Hi, can you hear me? ");
    m.speakerNames = {{"others", "Dana"}, {"you", "  "}};
    EXPECT_EQ(meetingTranscriptText(m), "[0:04] You: Morning.\n[1:06] Dana:  Hi, can you hear me? ");
    EXPECT_EQ(meetingTranscriptText(meeting("")), "");
}

} // namespace
} // namespace talvora
