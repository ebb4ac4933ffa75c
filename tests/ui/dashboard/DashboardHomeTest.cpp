#include "ui/dashboard/DashboardHome.h"

#include "app/AppState.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "history/DictationStatsStore.h"
#include "history/HistoryTestSupport.h"
#include "history/SavedAudioFileName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using testing::kBerlinTimeZone;
using testing::localDate;
using testing::ScopedTimeZone;

PipelineHistoryItem run(Date timestamp, std::string raw, std::string cleaned, std::string status = "ok",
                        std::optional<std::string> audio = std::nullopt) {
    PipelineHistoryItem item;
    item.timestamp = timestamp;
    item.rawTranscript = std::move(raw);
    item.postProcessedTranscript = std::move(cleaned);
    item.postProcessingStatus = std::move(status);
    item.audioFileName = std::move(audio);
    return item;
}

PipelineHistoryItem dismissed(Date timestamp, std::optional<std::string> audio) {
    return run(timestamp, "", "", AppState::dismissedStatus, std::move(audio));
}

// The transcripts of the entries a filter keeps, in order.
std::vector<std::string> kept(const DashboardHistoryIndex& index,
                              const std::optional<DashboardDayRange>& range, std::string_view query) {
    std::vector<std::string> texts;
    for (size_t i : index.filter(range, query)) {
        const auto& entry = index.entries()[i];
        texts.push_back(entry.dismissed ? "<dismissed>" : entry.transcript);
    }
    return texts;
}

TEST(DashboardGreetingTest, GreetsByTheFirstWordOfTheFullName) {
    struct Case {
        const char* fullName;
        const char* greeting;
    };
    const Case cases[] = {
        {"  Ada Lovelace", "Welcome back, Ada"},
        {"Ada", "Welcome back, Ada"},
        {"\tJean  Luc Picard \t", "Welcome back, Jean"},
        {"", "Welcome back"},
        {" \t  ", "Welcome back"},
        // Only spaces split and only spaces and tabs are trimmed.
        {"Ada\nLovelace", "Welcome back, Ada\nLovelace"},
    };
    for (const auto& c : cases) EXPECT_EQ(dashboardGreeting(c.fullName), c.greeting) << c.fullName;
    // Before the first dictation the user is not back yet.
    EXPECT_EQ(dashboardGreeting("Ada Lovelace", false), "Welcome, Ada");
    EXPECT_EQ(dashboardGreeting(" ", false), "Welcome");
}

TEST(DashboardStatsRangeTest, RawValuesLabelsAndOrder) {
    std::vector<std::string> labels;
    for (auto range : kAllDashboardStatsRanges) {
        labels.emplace_back(menuLabel(range));
        EXPECT_EQ(dashboardStatsRange(rawValue(range)), range);
    }
    EXPECT_THAT(labels, ElementsAre("All", "Today", "3d", "7d", "30d", "Custom"));
    for (const char* unknown : {"", "AllTime", "all", "7d", "sevenDays "})
        EXPECT_EQ(dashboardStatsRange(unknown), std::nullopt) << unknown;
}

TEST(DashboardStatsRangeTest, DayRangesAreWholeLocalDaysAcrossDaylightSaving) {
    ScopedTimeZone berlin{kBerlinTimeZone};
    // Summer time began on Sunday 30 March 2025: the preset ranges reach back over it by calendar days.
    const Date now = localDate(2025, 3, 31, 15, 20);
    const Date today = localDate(2025, 3, 31, 0);
    struct Case {
        DashboardStatsRange range;
        std::optional<DashboardDayRange> days;
    };
    const Case cases[] = {
        {DashboardStatsRange::allTime, std::nullopt},
        {DashboardStatsRange::today, DashboardDayRange{today, today}},
        {DashboardStatsRange::threeDays, DashboardDayRange{localDate(2025, 3, 29, 0), today}},
        {DashboardStatsRange::sevenDays, DashboardDayRange{localDate(2025, 3, 25, 0), today}},
        {DashboardStatsRange::thirtyDays, DashboardDayRange{localDate(2025, 3, 2, 0), today}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dashboardDayRange(c.range, now, now, now), c.days) << rawValue(c.range);

    // A custom range covers whole days whichever way round it was picked.
    const Date from = localDate(2025, 3, 10, 18);
    const Date to = localDate(2025, 3, 4, 7);
    const DashboardDayRange span{localDate(2025, 3, 4, 0), localDate(2025, 3, 10, 0)};
    EXPECT_EQ(dashboardDayRange(DashboardStatsRange::custom, now, from, to), span);
    EXPECT_EQ(dashboardDayRange(DashboardStatsRange::custom, now, to, from), span);
    EXPECT_EQ(dashboardDayRange(DashboardStatsRange::custom, now, from, from),
              (DashboardDayRange{localDate(2025, 3, 10, 0), localDate(2025, 3, 10, 0)}));

    // The custom range starts six calendar days back at the same time of day.
    EXPECT_EQ(initialCustomRangeStart(now), localDate(2025, 3, 25, 15, 20));
}

class DashboardStatLinesTest : public ::testing::Test {
protected:
    ScopedTimeZone berlin{kBerlinTimeZone};
    SettingsStore defaults;
    ManualScheduler main{localDate(2025, 6, 10, 12)};
    DictationStatsStore stats{defaults, main};
};

TEST_F(DashboardStatLinesTest, WordsAndDictationsFollowTheRangeStreaksDoNot) {
    const std::string thousandWords = [] {
        std::string text;
        for (int i = 0; i < 1234; ++i) text += "word ";
        return text;
    }();
    stats.record(thousandWords, localDate(2025, 6, 8, 9));
    stats.record("two words", localDate(2025, 6, 9, 9));
    stats.record("three more words", localDate(2025, 6, 10, 9));
    stats.record("and four more here", localDate(2025, 6, 10, 23, 59));
    // Another device's counts are part of every figure.
    stats.setRemoteDays({{"2025-06-10", 10, 2}, {"2025-05-01", 100, 12345}});

    const Date now = main.wallNow();
    auto lines = [&](DashboardStatsRange range) {
        return dashboardStatLines(stats, dashboardDayRange(range, now, now, now));
    };
    EXPECT_EQ(lines(DashboardStatsRange::allTime), (DashboardStatLines{"1.4K", "12351", 3, 3}));
    EXPECT_EQ(lines(DashboardStatsRange::today), (DashboardStatLines{"17", "4", 3, 3}));
    EXPECT_EQ(lines(DashboardStatsRange::threeDays), (DashboardStatLines{"1.3K", "6", 3, 3}));
}

TEST(DashboardStreakLabelTest, OnlyExactlyOneDayIsSingular) {
    EXPECT_EQ(streakLabel(1), "day streak");
    for (std::int64_t n : {0, 2, 31, -1}) EXPECT_EQ(streakLabel(n), "days streak") << n;
}

TEST(DashboardMicrophoneTest, MenuAndCaption) {
    const std::vector<AudioDevice> devices{{"1", "usb-1", "USB Microphone", 0}, {"2", "hdmi", "Headset", 0}};
    EXPECT_EQ(dashboardMicrophoneEntries(devices),
              (std::vector<DashboardMicrophoneEntry>{
                  {"default", "System Default"}, {"usb-1", "USB Microphone"}, {"hdmi", "Headset"}}));
    EXPECT_EQ(dashboardMicrophoneEntries({}),
              (std::vector<DashboardMicrophoneEntry>{{"default", "System Default"}}));
    EXPECT_EQ(dashboardMicrophoneSelection(""), "default");
    EXPECT_EQ(dashboardMicrophoneSelection("hdmi"), "hdmi");

    struct Case {
        const char* name;
        std::string selected;
        bool unavailable;
        std::optional<std::string> switched;
        std::string effective;
        std::optional<std::string> caption;
    };
    const Case cases[] = {
        {"unplugged wins over a switch", "gone", true, "Headset", "Built-in Audio",
         "Not connected \u2014 using Built-in Audio"},
        {"a recent switch", "hdmi", false, "Headset", "Headset", "Switched to Headset when it connected"},
        {"a connected device", "hdmi", false, std::nullopt, "Headset", std::nullopt},
        {"default without a known input", "default", false, std::nullopt, "", std::nullopt},
        {"default names the input in use", "default", false, std::nullopt, "Built-in Audio",
         "Currently Built-in Audio"},
        {"an empty choice is the default", "", false, std::nullopt, "Built-in Audio",
         "Currently Built-in Audio"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dashboardMicrophoneCaption(c.selected, c.unavailable, c.switched, c.effective), c.caption)
            << c.name;
}

TEST(DashboardHistoryTest, ListsRunsWithTextAndDismissedRunsWithAudio) {
    const Date t = localDate(2025, 6, 10, 9);
    const std::string audio = SavedAudioFileName::make(Uuid::random());
    const std::vector<PipelineHistoryItem> history{
        run(t, "raw one", "  Cleaned one \n"),
        run(t, "  raw only\t", " \n "),
        run(t, " ", "\n"),                         // nothing to show
        dismissed(t, audio),                       // recoverable, even if the file is gone
        dismissed(t, std::nullopt),                // nothing kept: nothing to recover
        dismissed(t, std::string()),               // an empty name keeps nothing either
        run(t, "", "", "Error: failed", audio),    // a failed run without text is not a dismissal
        run(t, "", "command text", "Command ran"), // commands count like dictations
    };
    DashboardHistoryIndex index(history);
    EXPECT_THAT(kept(index, std::nullopt, ""),
                ElementsAre("Cleaned one", "raw only", "<dismissed>", "command text"));
    std::vector<size_t> positions;
    for (const auto& entry : index.entries()) positions.push_back(entry.historyIndex);
    EXPECT_THAT(positions, ElementsAre(0u, 1u, 3u, 7u));
}

TEST(DashboardHistoryTest, RangeCountsTheLastDayWholeAndStopsAtTheNextMidnight) {
    ScopedTimeZone berlin{kBerlinTimeZone};
    const std::vector<PipelineHistoryItem> history{
        run(localDate(2025, 6, 11, 0, 0, 0), "", "next midnight"),
        run(localDate(2025, 6, 10, 23, 59, 59), "", "last second"),
        run(localDate(2025, 6, 10, 0, 0, 0), "", "first second"),
        run(localDate(2025, 6, 9, 23, 59, 59), "", "day before"),
        dismissed(localDate(2025, 6, 10, 8), SavedAudioFileName::make(Uuid::random())),
    };
    DashboardHistoryIndex index(history);
    const Date now = localDate(2025, 6, 10, 12);
    EXPECT_THAT(kept(index, dashboardDayRange(DashboardStatsRange::today, now, now, now), ""),
                ElementsAre("last second", "first second", "<dismissed>"));
    EXPECT_THAT(kept(index, std::nullopt, ""),
                ElementsAre("next midnight", "last second", "first second", "day before", "<dismissed>"));
}

TEST(DashboardHistoryTest, SearchMatchesTheLowerCasedQueryAsTyped) {
    const Date t = localDate(2025, 6, 10, 9);
    const std::vector<PipelineHistoryItem> history{
        run(t, "", "Meeting notes for Monday"),
        run(t, "", "monday standup"),
        run(t, "", "Ärger über MÜNCHEN"),
        dismissed(t, SavedAudioFileName::make(Uuid::random())),
    };
    DashboardHistoryIndex index(history);
    struct Case {
        const char* query;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"", {"Meeting notes for Monday", "monday standup", "Ärger über MÜNCHEN", "<dismissed>"}},
        {" \t ", {"Meeting notes for Monday", "monday standup", "Ärger über MÜNCHEN", "<dismissed>"}},
        {"MONDAY", {"Meeting notes for Monday", "monday standup"}},
        // A leading space is part of the query: the word must follow a space.
        {" monday", {"Meeting notes for Monday"}},
        {"münchen", {"Ärger über MÜNCHEN"}},
        {"ärger", {"Ärger über MÜNCHEN"}},
        {"tuesday", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kept(index, std::nullopt, c.query), c.texts) << '"' << c.query << '"';
}

// The time of a run is written as the user's locale writes times: a 12-hour clock with its marks, or a
// 24-hour one; seconds never show.
TEST(DashboardHistoryTest, TimeOfDayFollowsTheLocale) {
    ScopedTimeZone berlin{kBerlinTimeZone};
    // The zone is named: ICU reads the process's zone only once.
    const LocalizedDateFormat american("en-US", "Europe/Berlin", LocalizedDateFormat::ShortTime{});
    const LocalizedDateFormat german("de-DE", "Europe/Berlin", LocalizedDateFormat::ShortTime{});
    // ICU puts a narrow no-break space before the marks.
    const std::string gap = "\u202F";
    struct Case {
        int hour, minute;
        std::string american, german;
    };
    const Case cases[] = {{9, 5, "9:05" + gap + "AM", "09:05"},
                          {0, 0, "12:00" + gap + "AM", "00:00"},
                          {12, 30, "12:30" + gap + "PM", "12:30"},
                          {23, 59, "11:59" + gap + "PM", "23:59"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.german);
        const Date at = localDate(2025, 6, 10, c.hour, c.minute).addingSeconds(42.9);
        EXPECT_EQ(dashboardTimeText(at, american), c.american);
        EXPECT_EQ(dashboardTimeText(at, german), c.german);
    }
}

TEST(DashboardDismissedRunTest, LengthOfTheKeptRecordingFromItsSize) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("dashboard-home-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto file = [&folder](std::uintmax_t size) {
        const std::string name = SavedAudioFileName::make(Uuid::random());
        std::ofstream(folder / name, std::ios::binary) << std::string(size, '\0');
        return name;
    };
    struct Case {
        const char* name;
        std::optional<std::string> fileName;
        std::optional<double> duration;
    };
    const Case cases[] = {
        {"one second after the header", file(32044), 1.0},
        {"only a header", file(44), 0.0},
        {"shorter than a header", file(10), 0.0},
        {"ninety and a half seconds", file(44 + 2896000), 90.5},
        {"no name", std::nullopt, std::nullopt},
        // An empty name must not make the folder itself "the file".
        {"empty name", std::string(), std::nullopt},
        {"file gone", SavedAudioFileName::make(Uuid::random()), std::nullopt},
        {"not one of our names", std::string("../secret.wav"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(savedAudioDuration(folder, c.fileName), c.duration) << c.name;
    EXPECT_EQ(savedAudioDuration(std::nullopt, file(32044)), std::nullopt);
    std::filesystem::remove_all(folder);
}

TEST(DashboardDismissedRunTest, SummaryWithAndWithoutALength) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {{0, "0:00"},    {1, "0:01"},    {0.5, "0:01"},   {59.4, "0:59"},
                          {59.5, "1:00"}, {90.5, "1:31"}, {3600, "60:00"}, {3725, "62:05"}};
    for (const auto& c : cases) EXPECT_EQ(minutesAndSeconds(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(dismissedSummary(1.0), "This transcription (0:01) was dismissed.");
    EXPECT_EQ(dismissedSummary(std::nullopt), "This transcription was dismissed.");
}

} // namespace
} // namespace talvora
