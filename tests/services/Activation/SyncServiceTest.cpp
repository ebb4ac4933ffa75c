#include "services/Activation/SyncService.h"

#include "ShortcutCore/ShortcutBinding.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "history/DictationStatsStore.h"
#include "services/Activation/FakeAccountSyncClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using testing::FakeAccountSyncClient;
using ::testing::IsEmpty;
using Failure = AccountSyncClient::Failure;
using State = AccountSyncClient::State;
using Blob = AccountSyncClient::SettingsBlob;

constexpr const char* kStampKey = "settings_sync_stamp";
constexpr const char* kPushedKey = "settings_sync_pushed_payload";
constexpr const char* kRemoteStatsKey = "dictation_stats_remote_v1";

const Data kFnHold = ShortcutBinding::forPreset(ShortcutPreset::FnKey).encodedData();
const Data kF5 = ShortcutBinding::forPreset(ShortcutPreset::F5).encodedData();
const Data kDefaultToggle = ShortcutBinding::defaultToggle().encodedData();
const Data kEscCancel = ShortcutBinding::defaultCancel().encodedData();

std::string payload(const SyncedSettings::Map& values) { return *SyncedSettings::encode(values); }

std::string dataText(const SettingsStore& defaults, const char* key) {
    auto data = defaults.dataValue(key);
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

// One device: its user defaults, statistics, clock, account service and session.
struct Device {
    // `seed` runs before the statistics store loads, to put local days in place.
    explicit Device(std::function<void(SettingsStore&)> seed = {}) {
        if (seed) seed(defaults);
        stats = std::make_unique<DictationStatsStore>(defaults, main);
        sync = std::make_unique<SyncService>(
            SyncService::Services{main, defaults, *stats, client, [this] { return token; }});
    }

    std::int64_t nowSeconds() const {
        return static_cast<std::int64_t>(std::floor(main.wallNow().secondsSince1970));
    }

    // Answers the newest state request, then the pass's activity push.
    void finishPass(State state = {}) {
        client.stateCalls.back().done(std::move(state));
        ASSERT_FALSE(client.activityCalls.empty());
        client.activityCalls.back().done({});
    }
    // Start, and let the pass and the settings push it starts (if any) succeed.
    void startAndSettle(State state = {}) {
        sync->start();
        finishPass(std::move(state));
        if (!client.settingsCalls.empty()) client.settingsCalls.back().done({});
    }

    ManualScheduler main;
    SettingsStore defaults;
    FakeAccountSyncClient client;
    std::optional<std::string> token = "token-1";
    std::unique_ptr<DictationStatsStore> stats;
    std::unique_ptr<SyncService> sync;
};

void seedLocalDays(SettingsStore& defaults) {
    // Days just before the manual clock's start (15 January 2027), so recording keeps them.
    const std::string text = R"({"dailyWords":{"2027-01-09":1,"2027-01-10":2,"2027-01-12":4,"2027-01-13":5},)"
                             R"("dailyDictations":{"2027-01-11":3,"2027-01-13":1}})";
    defaults.set("dictation_stats_v1", Value(Data(text.begin(), text.end())));
}

TEST(SyncServiceTest, NothingHappensWhileSignedOutAndAStartAfterSignInSyncs) {
    Device d;
    d.token.reset();
    d.sync->start();
    EXPECT_FALSE(d.sync->isStarted());
    EXPECT_FALSE(d.sync->syncNow());
    EXPECT_FALSE(d.sync->isSyncing());
    d.defaults.set("emoji_policy", Value("never"));
    d.stats->record("one two", d.main.wallNow());
    d.main.advance(60);
    EXPECT_EQ(d.client.requestCount(), 0u);

    d.token = "";
    d.sync->start();
    EXPECT_FALSE(d.sync->isStarted()) << "an empty token is no session";

    d.token = "token-1";
    d.sync->start();
    EXPECT_TRUE(d.sync->isStarted());
    EXPECT_TRUE(d.sync->isSyncing());
    ASSERT_EQ(d.client.stateCalls.size(), 1u);
    EXPECT_EQ(d.client.stateCalls[0].token, "token-1");
}

TEST(SyncServiceTest, APassStoresRemoteDaysPushesEveryLocalDayThenTheChangedSettings) {
    Device d(seedLocalDays);
    d.defaults.set("emoji_policy", Value("never"));
    d.defaults.set("overlay_display_id", Value(1));
    d.sync->start();
    const Date passStart = d.main.wallNow();

    d.main.advance(2);
    d.client.stateCalls[0].done(
        State{{{"2025-01-02", 3, 1}, {"2025-01-02", 2, 1}, {"2025-01-03", -5, 2}}, {}});
    EXPECT_EQ(d.stats->remoteDailyWords(), (DayCounts{{"2025-01-02", 5}, {"2025-01-03", 0}}));
    EXPECT_EQ(dataText(d.defaults, kRemoteStatsKey),
              R"({"words":{"2025-01-02":5,"2025-01-03":0},"dictations":{"2025-01-02":2,"2025-01-03":2}})");
    ASSERT_EQ(d.client.activityCalls.size(), 1u);
    EXPECT_EQ(d.client.activityCalls[0].days, d.stats->localDayBuckets());
    EXPECT_EQ(d.client.activityCalls[0].days.size(), 5u);
    EXPECT_TRUE(d.client.settingsCalls.empty()) << "settings wait for the activity push";
    EXPECT_TRUE(d.sync->isSyncing());

    d.client.activityCalls[0].done({});
    EXPECT_FALSE(d.sync->isSyncing());
    ASSERT_TRUE(d.sync->lastSyncAt());
    EXPECT_EQ(*d.sync->lastSyncAt(), passStart.addingSeconds(2));
    ASSERT_EQ(d.client.settingsCalls.size(), 1u);
    const auto& push = d.client.settingsCalls[0];
    EXPECT_EQ(push.payload, R"({"emoji_policy":{"string":{"_0":"never"}}})");
    EXPECT_EQ(push.updatedAt, d.nowSeconds());
    EXPECT_EQ(push.token, "token-1");
    EXPECT_FALSE(d.defaults.contains(kStampKey)) << "recorded only once the service accepts it";

    d.main.advance(3);
    push.done({});
    EXPECT_EQ(d.defaults.intValue(kStampKey), push.updatedAt);
    EXPECT_EQ(d.defaults.stringValue(kPushedKey), push.payload);
    EXPECT_EQ(*d.sync->lastSyncAt(), passStart.addingSeconds(5));
    EXPECT_EQ(d.sync->requestsInFlight(), 0u);
}

TEST(SyncServiceTest, StartingTwiceKeepsOneSubscriptionAndOnlyOnePassAtATime) {
    Device d;
    d.defaults.set("emoji_policy", Value("never"));
    d.sync->start();
    d.sync->start();
    EXPECT_FALSE(d.sync->syncNow());
    EXPECT_EQ(d.client.stateCalls.size(), 1u);
    d.finishPass();
    d.client.settingsCalls.back().done({});

    d.sync->start();
    EXPECT_EQ(d.client.stateCalls.size(), 2u) << "a finished pass lets the next one run";
    d.finishPass();
    const size_t pushesBefore = d.client.settingsCalls.size();
    d.defaults.set("emoji_policy", Value("expressive"));
    d.main.advance(SyncService::kDefaultsDebounce);
    EXPECT_EQ(d.client.settingsCalls.size(), pushesBefore + 1);
}

TEST(SyncServiceTest, AFailedStepEndsThePassWithoutMovingTheLastSync) {
    {
        SCOPED_TRACE("the state request fails");
        Device d(seedLocalDays);
        d.defaults.set("emoji_policy", Value("never"));
        d.sync->start();
        d.client.stateCalls[0].done(FakeAccountSyncClient::failure(Failure::Kind::Network));
        EXPECT_FALSE(d.sync->isSyncing());
        EXPECT_FALSE(d.sync->lastSyncAt());
        EXPECT_EQ(d.client.requestCount(), 1u);
        EXPECT_FALSE(d.defaults.contains(kRemoteStatsKey));
        EXPECT_EQ(d.sync->requestsInFlight(), 0u);
    }
    {
        SCOPED_TRACE("the activity push fails");
        Device d(seedLocalDays);
        d.defaults.set("emoji_policy", Value("never"));
        d.sync->start();
        d.client.stateCalls[0].done(
            State{{{"2025-01-09", 4, 1}}, Blob{payload({{"notch_color", SyncedValue::string("pink")}}), 50}});
        d.client.activityCalls[0].done(FakeAccountSyncClient::failure(Failure::Kind::Rejected));
        EXPECT_FALSE(d.sync->isSyncing());
        EXPECT_FALSE(d.sync->lastSyncAt());
        EXPECT_TRUE(d.client.settingsCalls.empty());
        // What the pull brought stays.
        EXPECT_EQ(d.stats->remoteDailyWords(), (DayCounts{{"2025-01-09", 4}}));
        EXPECT_EQ(d.defaults.stringValue("notch_color"), "pink");
        EXPECT_EQ(d.defaults.intValue(kStampKey), 50);
    }
}

TEST(SyncServiceTest, ASettingsPushCountsOnlyWhenTheServiceAcceptsIt) {
    struct Case {
        const char* name;
        std::optional<Failure::Kind> failure;
    };
    const Case cases[] = {{"accepted", std::nullopt},
                          {"no answer", Failure::Kind::Network},
                          {"newer settings on the service", Failure::Kind::StaleSettings},
                          {"refused", Failure::Kind::Rejected}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device d;
        d.defaults.set("emoji_policy", Value("never"));
        d.startAndSettle();
        const Date settled = *d.sync->lastSyncAt();
        const auto stamp = d.defaults.intValue(kStampKey);
        const auto pushed = d.defaults.stringValue(kPushedKey);

        d.main.advance(100);
        d.defaults.set("emoji_policy", Value("expressive"));
        d.main.advance(SyncService::kDefaultsDebounce);
        ASSERT_EQ(d.client.settingsCalls.size(), 2u);
        const auto& push = d.client.settingsCalls[1];
        if (c.failure)
            push.done(FakeAccountSyncClient::failure(*c.failure));
        else
            push.done({});

        if (c.failure) {
            EXPECT_EQ(d.defaults.intValue(kStampKey), stamp);
            EXPECT_EQ(d.defaults.stringValue(kPushedKey), pushed);
            EXPECT_EQ(*d.sync->lastSyncAt(), settled);
            // Not recorded, so the next settled change sends it again.
            d.defaults.set("overlay_display_id", Value(3));
            d.main.advance(SyncService::kDefaultsDebounce);
            EXPECT_EQ(d.client.settingsCalls.size(), 3u);
        } else {
            EXPECT_EQ(d.defaults.intValue(kStampKey), push.updatedAt);
            EXPECT_EQ(d.defaults.stringValue(kPushedKey), push.payload);
            EXPECT_EQ(*d.sync->lastSyncAt(), d.main.wallNow());
            d.defaults.set("overlay_display_id", Value(3));
            d.main.advance(SyncService::kDefaultsDebounce);
            EXPECT_EQ(d.client.settingsCalls.size(), 2u) << "nothing synced changed";
        }
    }
}

TEST(SyncServiceTest, PulledSettingsAreAppliedByTheirStampKindRangeAndBindingRules) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> stamp;
        std::optional<Blob> pulled;
        // Expected afterwards.
        std::map<std::string, Value> written;
        std::vector<std::string> untouched;
        std::optional<std::int64_t> newStamp;
        std::optional<std::string> recorded;
    };
    const std::string volumeOnly = payload({{"sound_volume", SyncedValue::number(0.8)}});
    const Case cases[] = {
        {"no settings on the service",
         std::nullopt,
         std::nullopt,
         {},
         {"sound_volume"},
         std::nullopt,
         std::nullopt},
        {"not newer than the stamp", 100, Blob{volumeOnly, 100}, {}, {"sound_volume"}, 100, std::nullopt},
        {"newer: synced keys only",
         100,
         Blob{R"({"sound_volume":{"double":{"_0":0.8}},"foreign_key":{"string":{"_0":"x"}}})", 101},
         {{"sound_volume", Value(0.8)}},
         {"foreign_key"},
         101,
         volumeOnly},
        {"one unreadable value spoils the whole payload",
         std::nullopt,
         Blob{R"({"sound_volume":{"double":{"_0":0.8}},"emoji_policy":{"bool":{"_0":true},"int":{"_0":1}}})",
              5},
         {},
         {"sound_volume", "emoji_policy"},
         std::nullopt,
         std::nullopt},
        {"wrong kinds and out-of-range values are skipped",
         std::nullopt,
         Blob{payload({{"sound_volume", SyncedValue::string("loud")},
                       {"overlay_style", SyncedValue::string("huge")},
                       {"shortcut_stop_delay", SyncedValue::number(-2)},
                       {"notch_color", SyncedValue::string("teal")},
                       {"live_transcript_preview", SyncedValue::boolean(true)}}),
              7},
         {{"notch_color", Value("teal")}, {"live_transcript_preview", Value(true)}},
         {"sound_volume", "overlay_style", "shortcut_stop_delay"},
         7,
         payload({{"sound_volume", SyncedValue::string("loud")},
                  {"overlay_style", SyncedValue::string("huge")},
                  {"shortcut_stop_delay", SyncedValue::number(-2)},
                  {"notch_color", SyncedValue::string("teal")},
                  {"live_transcript_preview", SyncedValue::boolean(true)}})},
        {"colliding bindings are all held back, the rest is written",
         std::nullopt,
         Blob{payload({{"hold_shortcut", SyncedValue::data(kF5)},
                       {"toggle_shortcut", SyncedValue::data(kF5)},
                       {"copy_again_shortcut", SyncedValue::data(kEscCancel)},
                       {"shortcut_start_delay", SyncedValue::number(0.2)},
                       {"emoji_policy", SyncedValue::string("expressive")}}),
              9},
         {{"hold_shortcut", Value(kFnHold)},
          {"toggle_shortcut", Value(kDefaultToggle)},
          {"shortcut_start_delay", Value(0.2)},
          {"emoji_policy", Value("expressive")}},
         {"copy_again_shortcut"},
         9,
         payload({{"hold_shortcut", SyncedValue::data(kF5)},
                  {"toggle_shortcut", SyncedValue::data(kF5)},
                  {"copy_again_shortcut", SyncedValue::data(kEscCancel)},
                  {"shortcut_start_delay", SyncedValue::number(0.2)},
                  {"emoji_policy", SyncedValue::string("expressive")}})},
        {"bindings that fit are written",
         std::nullopt,
         Blob{payload({{"hold_shortcut", SyncedValue::data(kF5)}}), 9},
         {{"hold_shortcut", Value(kF5)}, {"toggle_shortcut", Value(kDefaultToggle)}},
         {},
         9,
         payload({{"hold_shortcut", SyncedValue::data(kF5)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device d;
        d.defaults.set("hold_shortcut", Value(kFnHold));
        d.defaults.set("toggle_shortcut", Value(kDefaultToggle));
        d.defaults.set("cancel_shortcut", Value(kEscCancel));
        if (c.stamp) d.defaults.set(kStampKey, Value(*c.stamp));
        const auto before = d.defaults.snapshot();
        d.sync->start();
        d.client.stateCalls[0].done(State{{}, c.pulled});

        for (const auto& [key, value] : c.written) EXPECT_EQ(d.defaults.object(key), value) << key;
        for (const auto& key : c.untouched) {
            auto was = before.find(key);
            EXPECT_EQ(d.defaults.object(key),
                      was == before.end() ? std::nullopt : std::optional<Value>(was->second))
                << key;
        }
        EXPECT_EQ(d.defaults.intValue(kStampKey), c.newStamp);
        EXPECT_EQ(d.defaults.stringValue(kPushedKey), c.recorded);
    }
}

TEST(SyncServiceTest, HeldBackBindingsArePushedBackFromThisDevice) {
    Device d;
    d.defaults.set("hold_shortcut", Value(kFnHold));
    d.defaults.set("toggle_shortcut", Value(kDefaultToggle));
    d.sync->start();
    d.finishPass(State{{},
                       Blob{payload({{"hold_shortcut", SyncedValue::data(kF5)},
                                     {"toggle_shortcut", SyncedValue::data(kF5)}}),
                            40}});
    ASSERT_EQ(d.client.settingsCalls.size(), 1u);
    EXPECT_EQ(d.client.settingsCalls[0].payload,
              payload({{"hold_shortcut", SyncedValue::data(kFnHold)},
                       {"toggle_shortcut", SyncedValue::data(kDefaultToggle)}}));
}

TEST(SyncServiceTest, APullNeverOverwritesALocalEditThatIsNotPushedYet) {
    // The device agreed on these settings with the service earlier.
    const std::string agreed = payload(
        {{"emoji_policy", SyncedValue::string("never")}, {"notch_color", SyncedValue::string("green")}});
    const Blob newer{payload({{"emoji_policy", SyncedValue::string("whenSpoken")},
                              {"notch_color", SyncedValue::string("blue")}}),
                     200};
    {
        SCOPED_TRACE("an edit inside the push delay");
        Device d;
        d.defaults.set("emoji_policy", Value("never"));
        d.defaults.set("notch_color", Value("green"));
        d.startAndSettle(State{{}, Blob{agreed, 100}});
        EXPECT_EQ(d.defaults.stringValue(kPushedKey), agreed);

        d.defaults.set("emoji_policy", Value("expressive"));
        d.main.advance(1);
        ASSERT_TRUE(d.sync->syncNow());
        d.finishPass(State{{}, newer});
        EXPECT_EQ(d.defaults.stringValue("emoji_policy"), "expressive");
        EXPECT_EQ(d.defaults.stringValue("notch_color"), "blue");
        EXPECT_EQ(d.defaults.intValue(kStampKey), 200);
        ASSERT_FALSE(d.client.settingsCalls.empty());
        EXPECT_EQ(d.client.settingsCalls.back().payload,
                  payload({{"emoji_policy", SyncedValue::string("expressive")},
                           {"notch_color", SyncedValue::string("blue")}}));
        // Once pushed, the service's later values apply again.
        d.client.settingsCalls.back().done({});
        d.main.advance(SyncService::kDefaultsDebounce);
        ASSERT_TRUE(d.sync->syncNow());
        d.finishPass(
            State{{}, Blob{payload({{"emoji_policy", SyncedValue::string("never")}}), d.nowSeconds() + 10}});
        EXPECT_EQ(d.defaults.stringValue("emoji_policy"), "never");
    }
    {
        SCOPED_TRACE("writing the agreed value again is no edit");
        Device d;
        d.defaults.set("emoji_policy", Value("never"));
        d.defaults.set("notch_color", Value("green"));
        d.startAndSettle(State{{}, Blob{agreed, 100}});
        d.defaults.set("emoji_policy", Value("never"));
        d.main.advance(SyncService::kDefaultsDebounce);
        ASSERT_TRUE(d.sync->syncNow());
        d.finishPass(State{{}, newer});
        EXPECT_EQ(d.defaults.stringValue("emoji_policy"), "whenSpoken");
    }
    {
        SCOPED_TRACE("an edit before anything was agreed");
        Device d;
        d.defaults.set("emoji_policy", Value("never"));
        d.sync->start();
        d.defaults.set("emoji_policy", Value("expressive"));
        d.finishPass(State{{}, newer});
        EXPECT_EQ(d.defaults.stringValue("emoji_policy"), "expressive");
        EXPECT_EQ(d.defaults.stringValue("notch_color"), "blue");
    }
    {
        SCOPED_TRACE("an edit left unpushed when the application quit");
        Device d;
        d.defaults.set(kStampKey, Value(std::int64_t{100}));
        d.defaults.set(kPushedKey, Value(agreed));
        d.defaults.set("emoji_policy", Value("expressive"));
        d.defaults.set("notch_color", Value("green"));
        d.sync->start();
        d.finishPass(State{{}, newer});
        EXPECT_EQ(d.defaults.stringValue("emoji_policy"), "expressive");
        EXPECT_EQ(d.defaults.stringValue("notch_color"), "blue");
    }
    {
        SCOPED_TRACE("a first pass on this device takes the service's settings");
        Device d;
        d.defaults.set("emoji_policy", Value("expressive"));
        d.defaults.set("notch_color", Value("green"));
        d.sync->start();
        d.finishPass(State{{}, newer});
        EXPECT_EQ(d.defaults.stringValue("emoji_policy"), "whenSpoken");
        EXPECT_EQ(d.defaults.stringValue("notch_color"), "blue");
        EXPECT_TRUE(d.client.settingsCalls.empty()) << "nothing differs from what was pulled";
    }
}

TEST(SyncServiceTest, SettingsPushFiveSecondsAfterTheLastChangeAndOnlyWhenTheyDiffer) {
    Device d;
    d.startAndSettle();
    EXPECT_TRUE(d.client.settingsCalls.empty()) << "no synced key has a value";

    d.defaults.set("overlay_display_id", Value(2));
    d.main.advance(SyncService::kDefaultsDebounce);
    EXPECT_TRUE(d.client.settingsCalls.empty());

    d.defaults.set("sound_volume", Value(0.25f));
    d.main.advance(4.9);
    d.defaults.set("pill_position", Value("top"));
    d.main.advance(4.9);
    EXPECT_TRUE(d.client.settingsCalls.empty());
    d.main.advance(0.1);
    ASSERT_EQ(d.client.settingsCalls.size(), 1u);
    EXPECT_EQ(d.client.settingsCalls[0].payload, payload({{"pill_position", SyncedValue::string("top")},
                                                          {"sound_volume", SyncedValue::number(0.25f)}}));
    d.client.settingsCalls[0].done({});

    // Writing the same values again sends nothing.
    d.defaults.set("pill_position", Value("top"));
    d.main.advance(SyncService::kDefaultsDebounce);
    EXPECT_EQ(d.client.settingsCalls.size(), 1u);
}

TEST(SyncServiceTest, SettledStatisticsPushTheLastThreeDaysWithCounts) {
    {
        SCOPED_TRACE("many days");
        Device d(seedLocalDays);
        d.startAndSettle();
        const size_t before = d.client.activityCalls.size();
        d.stats->record("one two three", d.main.wallNow());
        d.main.advance(19.9);
        d.stats->record("four", d.main.wallNow());
        d.main.advance(19.9);
        EXPECT_EQ(d.client.activityCalls.size(), before);
        d.main.advance(0.1);
        ASSERT_EQ(d.client.activityCalls.size(), before + 1);
        const auto& push = d.client.activityCalls.back();
        EXPECT_EQ(push.days, d.stats->localDayBuckets(3));
        EXPECT_EQ(push.days.size(), 3u);
        EXPECT_EQ(push.days.back().words, 4);

        d.main.advance(1);
        push.done({});
        EXPECT_EQ(*d.sync->lastSyncAt(), d.main.wallNow());
    }
    {
        SCOPED_TRACE("a first day");
        Device d;
        d.startAndSettle();
        d.stats->record("hello", d.main.wallNow());
        d.main.advance(SyncService::kStatisticsDebounce);
        ASSERT_EQ(d.client.activityCalls.size(), 2u);
        EXPECT_THAT(d.client.activityCalls[1].days,
                    ElementsAre(DayBucket{d.main.wallNow().localDayStamp(), 1, 1}));
        d.client.activityCalls[1].done(FakeAccountSyncClient::failure(Failure::Kind::Network));
        EXPECT_EQ(d.sync->requestsInFlight(), 0u);
    }
}

TEST(SyncServiceTest, StopAbandonsRequestsAndSubscriptionsButKeepsTheBookkeeping) {
    Device d(seedLocalDays);
    d.defaults.set("emoji_policy", Value("never"));
    d.startAndSettle();
    ASSERT_TRUE(d.sync->lastSyncAt());
    ASSERT_TRUE(d.defaults.contains(kStampKey));
    const auto stamp = d.defaults.intValue(kStampKey);

    ASSERT_TRUE(d.sync->syncNow());
    d.stats->record("one", d.main.wallNow());
    d.main.advance(SyncService::kStatisticsDebounce);
    const size_t requests = d.client.requestCount();
    EXPECT_EQ(d.sync->requestsInFlight(), 2u);

    d.token.reset();
    d.sync->stop();
    EXPECT_FALSE(d.sync->isStarted());
    EXPECT_FALSE(d.sync->isSyncing());
    EXPECT_FALSE(d.sync->lastSyncAt());
    EXPECT_EQ(d.sync->requestsInFlight(), 0u);
    EXPECT_TRUE(d.client.stateCalls.back().stop.stop_requested());
    EXPECT_TRUE(d.client.activityCalls.back().stop.stop_requested());

    // Late answers change nothing.
    d.client.stateCalls.back().done(State{
        {{"2025-03-01", 9, 9}}, Blob{payload({{"emoji_policy", SyncedValue::string("expressive")}}), 999}});
    d.client.activityCalls.back().done({});
    EXPECT_THAT(d.stats->remoteDailyWords(), IsEmpty());
    EXPECT_EQ(d.defaults.stringValue("emoji_policy"), "never");
    EXPECT_FALSE(d.sync->lastSyncAt());

    d.defaults.set("emoji_policy", Value("expressive"));
    d.stats->record("two", d.main.wallNow());
    d.main.advance(60);
    EXPECT_EQ(d.client.requestCount(), requests);
    EXPECT_EQ(d.defaults.intValue(kStampKey), stamp);
    EXPECT_TRUE(d.defaults.contains(kPushedKey));
}

TEST(SyncServiceTest, AnAnswerForAnEndedSessionIsDropped) {
    Device d(seedLocalDays);
    d.sync->start();
    d.token = "token-2";
    d.client.stateCalls[0].done(State{
        {{"2025-03-01", 9, 9}}, Blob{payload({{"emoji_policy", SyncedValue::string("expressive")}}), 999}});
    EXPECT_THAT(d.stats->remoteDailyWords(), IsEmpty());
    EXPECT_FALSE(d.defaults.contains("emoji_policy"));
    EXPECT_FALSE(d.defaults.contains(kStampKey));
    EXPECT_TRUE(d.client.activityCalls.empty());
    EXPECT_FALSE(d.sync->isSyncing());
    EXPECT_FALSE(d.sync->lastSyncAt());
}

TEST(SyncServiceTest, ClearingTheAccountStateForgetsTheBookkeepingAndTheOtherDevicesDays) {
    Device d(seedLocalDays);
    d.defaults.set("emoji_policy", Value("never"));
    d.startAndSettle(State{{{"2025-03-01", 9, 9}}, {}});
    ASSERT_FALSE(d.stats->remoteDailyWords().empty());
    const auto local = d.stats->stats();
    d.sync->stop();
    d.sync->clearAccountState();
    EXPECT_FALSE(d.defaults.contains(kStampKey));
    EXPECT_FALSE(d.defaults.contains(kPushedKey));
    EXPECT_THAT(d.stats->remoteDailyWords(), IsEmpty());
    EXPECT_EQ(dataText(d.defaults, kRemoteStatsKey), R"({"words":{},"dictations":{}})");
    EXPECT_EQ(d.stats->stats(), local);
    EXPECT_EQ(d.defaults.stringValue("emoji_policy"), "never");

    // Signed in again, the same settings are pushed afresh.
    d.token = "token-2";
    d.sync->start();
    d.finishPass();
    ASSERT_EQ(d.client.settingsCalls.size(), 2u);
    EXPECT_EQ(d.client.settingsCalls[1].token, "token-2");
}

} // namespace
} // namespace talvora
