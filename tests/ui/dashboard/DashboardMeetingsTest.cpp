#include "ui/dashboard/DashboardMeetings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora {
namespace {

using ::testing::ElementsAre;
namespace page = DashboardMeetings;

// 2025-03-14 00:00:00 UTC
constexpr double kMidnight = 1741910400;

MeetingSession meeting(std::string title, double hour, MeetingStatus status = MeetingStatus::ready) {
    MeetingSession m;
    m.id = Uuid::random();
    m.title = std::move(title);
    m.createdAt = Date{kMidnight + hour * 3600};
    m.status = status;
    return m;
}

std::vector<std::string> titles(const std::vector<page::Row>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.title);
    return out;
}

TEST(DashboardMeetingsTest, ListIsNewestFirstAndKeepsStoredOrderForEqualTimes) {
    const page::DateFormatter dates("en-US", "UTC");
    EXPECT_THAT(titles(page::rows({meeting("nine", 9), meeting("eleven", 11), meeting("ten", 10)}, dates)),
                ElementsAre("eleven", "ten", "nine"));
    EXPECT_THAT(
        titles(page::rows({meeting("a", 9), meeting("b", 12), meeting("c", 9), meeting("d", 9)}, dates)),
        ElementsAre("b", "a", "c", "d"));
    EXPECT_TRUE(page::rows({}, dates).empty());
}

TEST(DashboardMeetingsTest, ARowShowsTitleSnippetDateDurationAndStatus) {
    MeetingSession m = meeting("   ", 9.5, MeetingStatus::processing);
    m.notes = MeetingNotes{" Kickoff ", " Agreed the plan. ", {}, {}, {}};
    m.durationSeconds = 3725.2;
    const std::vector<page::Row> rows = page::rows({m}, page::DateFormatter("en-US", "UTC"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (page::Row{m.id, "Kickoff", "Agreed the plan.", "Mar 14, 9:30 AM", "62:05",
                                  MeetingStatus::processing}));
}

TEST(DashboardMeetingsTest, DatesFollowTheLocaleAndTimeZone) {
    const Date morning{kMidnight + 9.5 * 3600};
    EXPECT_EQ(page::DateFormatter("en-US", "America/New_York").format(morning), "Mar 14, 5:30 AM");
    EXPECT_EQ(page::DateFormatter("de-DE", "UTC").format(morning), "M\u00e4rz 14, 9:30 AM");
    // An identifier ICU cannot make sense of still gives a date.
    EXPECT_FALSE(page::DateFormatter("??", "UTC").format(morning).empty());
}

TEST(DashboardMeetingsTest, RecordButtonFollowsTheCoordinator) {
    EXPECT_EQ(page::recordButton(false, false),
              (page::RecordButton{"Start recording", "record.circle", true, false, ""}));
    EXPECT_EQ(page::recordButton(false, true),
              (page::RecordButton{"Finish recording", "", true, true,
                                  "Stop recording and transcribe this meeting"}));
    // Processing wins, also over a recording still reported.
    for (bool recording : {false, true})
        EXPECT_EQ(page::recordButton(true, recording),
                  (page::RecordButton{"Transcribing\u2026", "ellipsis.circle", false, false, ""}));
}

TEST(DashboardMeetingsTest, StatusAndEmptyStateTexts) {
    EXPECT_EQ(page::statusText(MeetingStatus::recording), "Recording");
    EXPECT_EQ(page::statusText(MeetingStatus::processing), "Processing");
    EXPECT_EQ(page::statusText(MeetingStatus::ready), "Ready");
    EXPECT_EQ(page::statusText(MeetingStatus::failed), "Failed");
    EXPECT_EQ(page::emptyMessage("Talvora Dev"),
              "Start a recording or import an audio file. Talvora Dev transcribes it, labels who spoke, and "
              "writes notes \u2014 all on this computer.");
}

} // namespace
} // namespace talvora
