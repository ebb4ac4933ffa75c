#include "history/DictationStatsStore.h"

#include "foundation/ManualScheduler.h"
#include "history/HistoryTestSupport.h"
#include "history/LocalCalendar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::kBerlinTimeZone;
using testing::localDate;
using testing::ScopedTimeZone;

constexpr const char* kKey = "dictation_stats_v1";
constexpr const char* kRemoteKey = "dictation_stats_remote_v1";

Value dataOf(const std::string& text) { return Value(Data(text.begin(), text.end())); }

std::string storedText(const SettingsStore& defaults, const std::string& key) {
    auto data = defaults.dataValue(key);
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

std::vector<std::string> keysWithPrefix(const SettingsStore& defaults, const std::string& prefix) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : defaults.snapshot())
        if (key.rfind(prefix, 0) == 0) keys.push_back(key);
    return keys;
}

class DictationStatsStoreTest : public ::testing::Test {
protected:
    DictationStatsStore& open() {
        store = std::make_unique<DictationStatsStore>(defaults, main);
        return *store;
    }
    // Moves the clock to noon of the given local day.
    void setToday(int year, int month, int day) {
        main.advance(localDate(year, month, day).timeIntervalSince(main.wallNow()));
    }

    ScopedTimeZone berlin{kBerlinTimeZone};
    SettingsStore defaults;
    ManualScheduler main{localDate(2025, 2, 3, 12)};
    std::unique_ptr<DictationStatsStore> store;
};

TEST(DictationStatsWordCountTest, CountsPiecesBetweenWhiteSpaceByCharacter) {
    struct Case {
        const char* text;
        std::int64_t words;
    };
    const Case cases[] = {
        {"", 0},
        {" \t\r\n\v\f", 0},
        {"two  words\n", 2},
        {"a\r\nb", 2},
        {"no\u00A0break\u2028line\u2029para\u0085next\u3000ideographic", 6},
        {"caf\u0065\u0301 ol\u00e9", 2},
        // A combining mark after a space belongs to the space's character, which separates.
        {"a \u0301 b", 2},
        {"日本語のテキスト", 1},
        {"👩‍👩‍👧 family", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(DictationStatsStore::wordCount(c.text), c.words) << c.text;
}

TEST(DictationStatsAbbreviatedTest, BandsAndRounding) {
    struct Case {
        std::int64_t count;
        const char* text;
    };
    const Case cases[] = {{0, "0"},          {999, "999"},      {1000, "1.0K"},
                          {1550, "1.6K"},    {9999, "10.0K"},   {10000, "10K"},
                          {999999, "1000K"}, {1000000, "1.0M"}, {25490000, "25.5M"},
                          {-5, "-5"},        {-20000, "-20000"}};
    for (const Case& c : cases) EXPECT_EQ(DictationStatsStore::abbreviated(c.count), c.text) << c.count;
}

TEST_F(DictationStatsStoreTest, TextWithoutWordsChangesAndWritesNothing) {
    auto& stats = open();
    int notified = 0;
    auto connection = stats.observeStats([&](const DictationStats&) { ++notified; });
    for (const char* blank : {"", "   ", " \t\n\r\n "}) stats.record(blank, main.wallNow());
    EXPECT_EQ(stats.stats(), DictationStats{});
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(defaults.contains(kKey));
}

TEST_F(DictationStatsStoreTest, FirstRecordingCountsAndIsStoredCompactly) {
    auto& stats = open();
    int notified = 0;
    auto connection = stats.observeStats([&](const DictationStats&) { ++notified; });
    stats.record("two  words\n", main.wallNow());
    EXPECT_EQ(notified, 1);
    const DictationStats& s = stats.stats();
    EXPECT_EQ(s.totalWords, 2);
    EXPECT_EQ(s.totalDictations, 1);
    EXPECT_EQ(s.currentStreak, 1);
    EXPECT_EQ(s.longestStreak, 1);
    EXPECT_EQ(s.lastDictationDay, "2025-02-03");
    EXPECT_EQ(
        storedText(defaults, kKey),
        R"({"totalWords":2,"totalDictations":1,"currentStreak":1,"longestStreak":1,)"
        R"("lastDictationDay":"2025-02-03","dailyWords":{"2025-02-03":2},"dailyDictations":{"2025-02-03":1}})");

    // A new store reads back the same.
    DictationStatsStore reloaded(defaults, main);
    EXPECT_EQ(reloaded.stats(), s);
}

TEST_F(DictationStatsStoreTest, StreakFollowsCalendarDaysInLocalTime) {
    auto& stats = open();
    struct Step {
        Date at;
        std::int64_t current;
        std::int64_t longest;
    };
    const Step steps[] = {
        {localDate(2025, 3, 27, 9), 1, 1},
        {localDate(2025, 3, 27, 22), 1, 1},   // same day: unchanged
        {localDate(2025, 3, 28, 0, 5), 2, 2}, // next calendar day, minutes later
        {localDate(2025, 3, 29, 23, 30), 3, 3},
        {localDate(2025, 3, 30, 23, 30), 4, 4}, // the 23-hour day of the clock change
        {localDate(2025, 4, 1, 8), 1, 4},       // a skipped day starts over
        {localDate(2025, 4, 2, 8), 2, 4},
    };
    for (const Step& step : steps) {
        stats.record("some words", step.at);
        EXPECT_EQ(stats.stats().currentStreak, step.current) << LocalCalendar::dayKey(step.at);
        EXPECT_EQ(stats.stats().longestStreak, step.longest) << LocalCalendar::dayKey(step.at);
    }
    EXPECT_EQ(stats.stats().totalDictations, 7);
    EXPECT_EQ(stats.stats().dailyDictations.at("2025-03-27"), 2);
}

TEST_F(DictationStatsStoreTest, RecordingPrunesDayCountsOlderThan400Days) {
    defaults.set(kKey, dataOf(R"({"dailyWords":{"2024-01-09":5,"2024-01-08":6,"2023-12-31":1},)"
                              R"("dailyDictations":{"2024-01-09":1,"2024-01-08":1},"totalWords":12})"));
    auto& stats = open();
    // 400 days before 2025-02-12 is 2024-01-09 (2024 is a leap year).
    stats.record("one", localDate(2025, 2, 12, 9));
    EXPECT_THAT(stats.stats().dailyWords,
                ElementsAre(std::pair<const std::string, std::int64_t>("2024-01-09", 5),
                            std::pair<const std::string, std::int64_t>("2025-02-12", 1)));
    EXPECT_EQ(stats.stats().dailyDictations.count("2024-01-08"), 0u);
    // Totals keep what was pruned.
    EXPECT_EQ(stats.stats().totalWords, 13);
}

TEST_F(DictationStatsStoreTest, RemoteDaysReplaceAddAndNeverGoNegative) {
    auto& stats = open();
    std::vector<std::string> changes;
    auto words = stats.observeRemoteDailyWords([&](const DayCounts&) { changes.push_back("words"); });
    auto dictations =
        stats.observeRemoteDailyDictations([&](const DayCounts&) { changes.push_back("dictations"); });

    stats.setRemoteDays(
        {{"2025-02-01", 10, 2}, {"2025-02-01", 5, 1}, {"2025-02-02", -4, -1}, {"2025-01-20", 0, 0}});
    EXPECT_THAT(changes, ElementsAre("words", "dictations"));
    EXPECT_EQ(stats.remoteDailyWords(),
              (DayCounts{{"2025-01-20", 0}, {"2025-02-01", 15}, {"2025-02-02", 0}}));
    EXPECT_EQ(stats.remoteDailyDictations(),
              (DayCounts{{"2025-01-20", 0}, {"2025-02-01", 3}, {"2025-02-02", 0}}));
    EXPECT_EQ(storedText(defaults, kRemoteKey),
              R"({"words":{"2025-01-20":0,"2025-02-01":15,"2025-02-02":0},)"
              R"("dictations":{"2025-01-20":0,"2025-02-01":3,"2025-02-02":0}})");

    stats.setRemoteDays({{"2025-02-03", 1, 1}});
    EXPECT_EQ(stats.remoteDailyWords(), (DayCounts{{"2025-02-03", 1}}));

    stats.clearRemoteDays();
    EXPECT_THAT(stats.remoteDailyWords(), IsEmpty());
    EXPECT_EQ(storedText(defaults, kRemoteKey), R"({"words":{},"dictations":{}})");
    // The local record is never written by the remote side.
    EXPECT_FALSE(defaults.contains(kKey));

    DictationStatsStore reloaded(defaults, main);
    EXPECT_THAT(reloaded.remoteDailyDictations(), IsEmpty());
}

TEST_F(DictationStatsStoreTest, RemoteDaysSurviveARelaunchAsTheyWereStored) {
    struct Case {
        const char* name;
        std::vector<DayBucket> buckets;
        DayCounts words;
        DayCounts dictations;
    };
    const Case cases[] = {
        {"none", {}, {}, {}},
        {"one day", {{"2025-03-01", 7, 2}}, {{"2025-03-01", 7}}, {{"2025-03-01", 2}}},
        {"repeated days add up, negative counts are zero",
         {{"2025-03-02", 4, 1}, {"2025-03-01", -3, 5}, {"2025-03-02", 6, -1}},
         {{"2025-03-01", 0}, {"2025-03-02", 10}},
         {{"2025-03-01", 5}, {"2025-03-02", 1}}},
        {"counts near the limit stay at the limit",
         {{"2025-03-01", std::numeric_limits<std::int64_t>::max(), 1}, {"2025-03-01", 5, 1}},
         {{"2025-03-01", std::numeric_limits<std::int64_t>::max()}},
         {{"2025-03-01", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore store;
        DictationStatsStore first(store, main);
        first.setRemoteDays(c.buckets);
        DictationStatsStore reloaded(store, main);
        EXPECT_EQ(reloaded.remoteDailyWords(), c.words);
        EXPECT_EQ(reloaded.remoteDailyDictations(), c.dictations);
        EXPECT_FALSE(reloaded.unreadableRemoteValueKeptAs());
        EXPECT_THAT(reloaded.localDayBuckets(), IsEmpty());
    }
}

TEST_F(DictationStatsStoreTest, LocalDayBucketsAreOldestFirstAndNeverRemote) {
    defaults.set(kKey,
                 dataOf(R"({"dailyWords":{"2025-01-01":1,"2025-01-02":2,"2025-01-04":4,"2025-01-05":5},)"
                        R"("dailyDictations":{"2025-01-03":3,"2025-01-05":1}})"));
    auto& stats = open();
    stats.setRemoteDays({{"2025-01-06", 9, 9}});
    EXPECT_THAT(stats.localDayBuckets(3),
                ElementsAre(DayBucket{"2025-01-03", 0, 3}, DayBucket{"2025-01-04", 4, 0},
                            DayBucket{"2025-01-05", 5, 1}));
    EXPECT_EQ(stats.localDayBuckets().size(), 5u);
    EXPECT_EQ(stats.localDayBuckets().front(), (DayBucket{"2025-01-01", 1, 0}));
    EXPECT_EQ(stats.localDayBuckets(0).size(), 0u);
    EXPECT_EQ(stats.localDayBuckets(50).size(), 5u);
}

TEST_F(DictationStatsStoreTest, CombinedTotalsAndRangesAddRemoteDays) {
    defaults.set(
        kKey, dataOf(R"({"totalWords":100,"totalDictations":10,)"
                     R"("dailyWords":{"2025-02-02":7,"2025-02-03":3},"dailyDictations":{"2025-02-03":1}})"));
    auto& stats = open();
    stats.setRemoteDays({{"2025-02-03", 20, 2}, {"2025-01-15", 5, 1}});
    EXPECT_EQ(stats.combinedTotalWords(), 125);
    EXPECT_EQ(stats.combinedTotalDictations(), 13);
    // One day, from its first to its last minute.
    EXPECT_EQ(stats.combinedWords(localDate(2025, 2, 3, 0, 0), localDate(2025, 2, 3, 23, 59)), 23);
    EXPECT_EQ(stats.combinedDictations(localDate(2025, 2, 3, 0, 0), localDate(2025, 2, 3, 23, 59)), 3);
    EXPECT_EQ(stats.combinedWords(localDate(2025, 1, 1), localDate(2025, 2, 2)), 12);
    EXPECT_EQ(stats.combinedWords(localDate(2025, 2, 4), localDate(2025, 2, 1)), 0);
}

TEST_F(DictationStatsStoreTest, LongestStreakRunsOverLocalAndRemoteDays) {
    defaults.set(kKey, dataOf(R"({"longestStreak":2,"dailyWords":{"2025-01-30":1,"2025-02-03":1}})"));
    auto& stats = open();
    // A remote day reported with no words still counts as active; the dictation maps play no part.
    stats.setRemoteDays({{"2025-01-31", 0, 0}, {"2025-02-01", 4, 1}});
    EXPECT_EQ(stats.combinedLongestStreak(), 3);

    defaults.set(kKey, dataOf(R"({"longestStreak":9,"dailyWords":{"2025-01-30":1}})"));
    EXPECT_EQ(open().combinedLongestStreak(), 9);

    // Across the end of February and a clock change.
    defaults.set(kKey, dataOf(R"({"dailyWords":{"2024-02-28":1,"2024-02-29":1,"2024-03-01":1,"2024-03-30":1,)"
                              R"("2024-03-31":1,"2024-04-01":1,"2024-04-02":1}})"));
    defaults.remove(kRemoteKey);
    EXPECT_EQ(open().combinedLongestStreak(), 4);
}

TEST_F(DictationStatsStoreTest, CurrentStreakCountsBackFromTodayOrYesterday) {
    struct Case {
        const char* name;
        const char* local;
        std::vector<DayBucket> remote;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"remote only, through today",
         "{}",
         {{"2025-02-01", 1, 1}, {"2025-02-02", 1, 1}, {"2025-02-03", 1, 1}},
         3},
        {"remote only, through yesterday", "{}", {{"2025-02-01", 1, 1}, {"2025-02-02", 1, 1}}, 2},
        {"nothing since the day before yesterday", "{}", {{"2025-02-01", 1, 1}}, 0},
        {"live local streak is never shown shorter",
         R"({"currentStreak":5,"lastDictationDay":"2025-02-02","dailyWords":{"2025-02-02":3}})",
         {},
         5},
        {"ended local streak no longer shows",
         R"({"currentStreak":5,"lastDictationDay":"2025-01-31","dailyWords":{"2025-01-31":3}})",
         {},
         0},
        {"derived longer than the local counter",
         R"({"currentStreak":1,"lastDictationDay":"2025-02-03","dailyWords":{"2025-02-03":3}})",
         {{"2025-02-01", 1, 1}, {"2025-02-02", 1, 1}},
         3},
        {"no days at all", "{}", {}, 0},
    };
    for (const Case& c : cases) {
        defaults.set(kKey, dataOf(c.local));
        auto& stats = open();
        stats.setRemoteDays(c.remote);
        EXPECT_EQ(stats.combinedCurrentStreak(), c.expected) << c.name;
    }
}

TEST_F(DictationStatsStoreTest, CurrentStreakFollowsTheClock) {
    auto& stats = open();
    stats.record("hello", main.wallNow());
    EXPECT_EQ(stats.combinedCurrentStreak(), 1);
    main.advance(24 * 3600);
    EXPECT_EQ(stats.combinedCurrentStreak(), 1); // yesterday still counts
    main.advance(24 * 3600);
    EXPECT_EQ(stats.combinedCurrentStreak(), 0);
}

// --- Stored records that cannot be read in full ----------------------------------------------------

TEST_F(DictationStatsStoreTest, MissingKeysReadAsZeroAndEmpty) {
    defaults.set(kKey, dataOf(R"({"totalWords":12,"totalDictations":3,"longestStreak":2,)"
                              R"("lastDictationDay":"2025-02-01","dailyWords":{"2025-02-01":12}})"));
    auto& stats = open();
    EXPECT_EQ(stats.stats().totalWords, 12);
    EXPECT_EQ(stats.stats().currentStreak, 0);
    EXPECT_THAT(stats.stats().dailyDictations, IsEmpty());
    EXPECT_EQ(stats.unreadableLocalValueKeptAs(), std::nullopt);
    EXPECT_THAT(keysWithPrefix(defaults, std::string(kKey) + ".unreadable-"), IsEmpty());
}

TEST_F(DictationStatsStoreTest, WrongTypedValuesCostOnlyThemselvesAndTheStoredValueIsKeptAside) {
    const std::string stored =
        R"({"totalWords":"many","totalDictations":3,"currentStreak":2,"longestStreak":4,)"
        R"("lastDictationDay":"2025-02-02","dailyWords":{"2025-02-02":"x","2025-02-01":9},)"
        R"("dailyDictations":{"2025-02-02":3}})";
    defaults.set(kKey, dataOf(stored));
    auto& stats = open();
    EXPECT_EQ(stats.stats().totalWords, 0);
    EXPECT_EQ(stats.stats().totalDictations, 3);
    EXPECT_EQ(stats.stats().longestStreak, 4);
    EXPECT_EQ(stats.stats().lastDictationDay, "2025-02-02");
    EXPECT_EQ(stats.stats().dailyWords, (DayCounts{{"2025-02-01", 9}}));
    EXPECT_EQ(stats.stats().dailyDictations, (DayCounts{{"2025-02-02", 3}}));

    ASSERT_TRUE(stats.unreadableLocalValueKeptAs());
    const std::string aside = *stats.unreadableLocalValueKeptAs();
    EXPECT_EQ(aside, "dictation_stats_v1.unreadable-20250203T110000Z");
    EXPECT_EQ(storedText(defaults, aside), stored);
    // Starting again does not pile up copies; recording writes the readable part and keeps the copy.
    open();
    EXPECT_THAT(keysWithPrefix(defaults, std::string(kKey) + ".unreadable-"), ElementsAre(aside));
    store->record("one more", main.wallNow());
    EXPECT_EQ(store->stats().totalDictations, 4);
    EXPECT_EQ(store->stats().currentStreak, 3);
    EXPECT_EQ(storedText(defaults, aside), stored);
}

TEST_F(DictationStatsStoreTest, UnreadableRecordsStartEmptyWithTheirValueKeptAside) {
    struct Case {
        const char* name;
        const char* key;
        Value stored;
    };
    const Case cases[] = {
        {"local not JSON", kKey, dataOf("{not json")},
        {"local not an object", kKey, dataOf("[1,2]")},
        {"local not data", kKey, Value("{\"totalWords\":3}")},
        {"remote not JSON", kRemoteKey, dataOf("garbage")},
        {"remote words not an object", kRemoteKey, dataOf(R"({"words":[1],"dictations":{"2025-01-01":2}})")},
    };
    for (const Case& c : cases) {
        SettingsStore fresh;
        fresh.set(c.key, c.stored);
        DictationStatsStore stats(fresh, main);
        EXPECT_EQ(stats.stats().totalWords, 0) << c.name;
        EXPECT_THAT(stats.remoteDailyWords(), IsEmpty()) << c.name;
        const auto& keptAs = std::string(c.key) == kKey ? stats.unreadableLocalValueKeptAs()
                                                        : stats.unreadableRemoteValueKeptAs();
        ASSERT_TRUE(keptAs) << c.name;
        EXPECT_EQ(fresh.object(*keptAs), c.stored) << c.name;
    }
    // The readable member of a partly readable remote record is kept.
    SettingsStore partial;
    partial.set(kRemoteKey, dataOf(R"({"words":[1],"dictations":{"2025-01-01":2},"other":true})"));
    DictationStatsStore stats(partial, main);
    EXPECT_EQ(stats.remoteDailyDictations(), (DayCounts{{"2025-01-01", 2}}));
}

} // namespace
} // namespace talvora
