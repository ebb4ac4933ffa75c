#include "ui/settings/TranscriptionHistoryCard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace talvora {
namespace {

using R = PipelineHistoryDeletionRange;

PipelineHistoryItem run(Date timestamp) {
    PipelineHistoryItem item;
    item.timestamp = timestamp;
    return item;
}

std::vector<Uuid> ids(size_t count) {
    std::vector<Uuid> result;
    for (size_t i = 0; i < count; ++i) result.push_back(Uuid::random());
    return result;
}

TEST(TranscriptionHistoryCardTest, ConfirmationTitles) {
    struct Case {
        R range;
        size_t count;
        const char* title;
    };
    for (const Case& c : {Case{R::everything, 12, "Delete all 12 transcripts?"},
                          Case{R::everything, 1, "Delete all 1 transcript?"},
                          Case{R::everything, 0, "Delete all 0 transcripts?"},
                          Case{R::lastMonth, 3, "Delete 3 transcripts from the last 30 days?"},
                          Case{R::lastWeek, 1, "Delete 1 transcript from the last 7 days?"},
                          Case{R::lastDay, 20, "Delete 20 transcripts from the last 24 hours?"}})
        EXPECT_EQ(history_card::confirmationTitle({c.range, ids(c.count)}), c.title);
}

TEST(TranscriptionHistoryCardTest, SummaryLine) {
    struct Case {
        size_t stored, matching;
        const char* summary;
    };
    for (const Case& c :
         {Case{0, 0, "No transcripts stored."}, Case{1, 1, "1 transcript stored."},
          Case{12, 12, "12 transcripts stored."}, Case{12, 3, "3 of 12 stored transcripts match."},
          Case{5, 0, "0 of 5 stored transcripts match."}, Case{1, 0, "0 of 1 stored transcripts match."},
          Case{1234, 1234, "1234 transcripts stored."}})
        EXPECT_EQ(history_card::historyCountSummary(c.stored, c.matching), c.summary);
}

TEST(TranscriptionHistoryCardTest, PickerLabelsInRangeOrder) {
    std::vector<std::string> labels;
    for (auto range : kAllPipelineHistoryDeletionRanges) labels.push_back(history_card::pickerLabel(range));
    EXPECT_EQ(labels, (std::vector<std::string>{"All transcription history", "Last 30 days", "Last 7 days",
                                                "Last 24 hours"}));
}

class HistoryRangeTest : public ::testing::Test {
protected:
    // A zone with daylight saving, so a calendar day is not always 86,400 seconds.
    HistoryRangeTest() {
        const char* tz = std::getenv("TZ");
        previousTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    ~HistoryRangeTest() override {
        if (previousTz_)
            setenv("TZ", previousTz_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> previousTz_;
};

TEST_F(HistoryRangeTest, ARunExactlyAtTheCutoffIsInsideAndOneJustBeforeIsNot) {
    // 2026-04-02 12:00 local: 7 calendar days back crosses the change to summer time.
    const Date now{1775124000.0};
    for (R range : {R::lastMonth, R::lastWeek, R::lastDay}) {
        const Date edge = *cutoff(range, now);
        const std::vector<PipelineHistoryItem> history{run(now), run(edge), run(edge.addingSeconds(-1))};
        EXPECT_EQ(history_card::matchingHistoryIDs(history, range, now),
                  (std::vector<Uuid>{history[0].id, history[1].id}))
            << history_card::pickerLabel(range);
    }
    const Date weekEdge = *cutoff(R::lastWeek, now);
    EXPECT_EQ(now.timeIntervalSince(weekEdge), 7 * 86400.0 - 3600.0) << "calendar days, not 86,400 s steps";
}

TEST_F(HistoryRangeTest, EverythingMatchesEveryRunInListOrder) {
    const Date now{1775124000.0};
    const std::vector<PipelineHistoryItem> history{run(now), run(now.addingSeconds(-86400.0 * 400)),
                                                   run(now.addingSeconds(3600))};
    EXPECT_EQ(history_card::matchingHistoryIDs(history, R::everything, now),
              (std::vector<Uuid>{history[0].id, history[1].id, history[2].id}));
    EXPECT_TRUE(history_card::matchingHistoryIDs({}, R::everything, now).empty());
}

TEST(TranscriptionHistoryCardTest, DeletingRemovesExactlyTheNamedRunsInOrder) {
    const PendingHistoryDeletion pending{R::everything, ids(3)};
    std::vector<Uuid> deleted;
    history_card::deleteHistory(pending, [&](const Uuid& id) { deleted.push_back(id); });
    EXPECT_EQ(deleted, pending.ids);
}

} // namespace
} // namespace talvora
