#include "history/PipelineHistoryItem.h"

#include "history/HistoryTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

using testing::kBerlinTimeZone;
using testing::localDate;
using testing::ScopedTimeZone;

constexpr const char* kId = "1B4E28BA-2FA1-41D2-883F-0016D3CCA427";

std::vector<std::string> keysOf(const OrderedJson& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// The ten required keys with their values; tests add, change or remove keys.
Json requiredJson() {
    return Json{{"intent", "dictation"},
                {"id", kId},
                {"timestamp", 759'939'909},
                {"rawTranscript", "hello world"},
                {"postProcessedTranscript", ""},
                {"contextSummary", "Writing mail"},
                {"contextScreenshotStatus", "Not captured (local-only)"},
                {"postProcessingStatus", "Cleaned"},
                {"debugStatus", "Pasted"},
                {"customVocabulary", "Talvora\nKeldrin"}};
}

TEST(PipelineHistoryItemIntentTest, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(rawValue(PipelineHistoryItemIntent::dictation), "dictation");
    EXPECT_EQ(rawValue(PipelineHistoryItemIntent::commandAutomatic), "command:automatic");
    EXPECT_EQ(rawValue(PipelineHistoryItemIntent::commandManual), "command:manual");
    EXPECT_EQ(pipelineHistoryItemIntent("command:manual"), PipelineHistoryItemIntent::commandManual);
    for (const char* wrong : {"Command:Manual", "DICTATION", "command", "", "command:manual "})
        EXPECT_EQ(pipelineHistoryItemIntent(wrong), std::nullopt) << wrong;
}

TEST(PipelineHistoryItemJsonTest, RecordWithoutOptionalsWritesExactlyTheTenRequiredKeysInFieldOrder) {
    PipelineHistoryItem item;
    item.id = *Uuid::parse(kId);
    item.timestamp = Date{978'307'200.0 + 759'939'909};
    OrderedJson json = item.toJson();
    EXPECT_THAT(keysOf(json),
                ::testing::ElementsAre("intent", "id", "timestamp", "rawTranscript",
                                       "postProcessedTranscript", "contextSummary", "contextScreenshotStatus",
                                       "postProcessingStatus", "debugStatus", "customVocabulary"));
    EXPECT_EQ(json["id"], kId);
    EXPECT_EQ(json["timestamp"], 759'939'909);
    EXPECT_EQ(json["postProcessedTranscript"], "");
}

TEST(PipelineHistoryItemJsonTest, FullRecordRoundTripsAndWritesTheIntentRawValue) {
    PipelineHistoryItem item;
    item.intent = PipelineHistoryItemIntent::commandManual;
    item.selectedText = "selected";
    item.capturedSelection = "";
    item.timestamp = Date{1'738'332'309.25};
    item.rawTranscript = "make it formal";
    item.postProcessedTranscript = "Dear Sir";
    item.postProcessingPrompt = "prompt";
    item.systemPrompt = "system";
    item.contextSummary = "summary";
    item.contextSystemPrompt = "context system";
    item.contextPrompt = "context prompt";
    item.contextScreenshotDataURL = "data:image/png;base64,AAAA";
    item.contextScreenshotStatus = "available (image)";
    item.postProcessingStatus = "status";
    item.debugStatus = "debug";
    item.customVocabulary = "a\nb";
    item.audioFileName = "1B4E28BA-2FA1-41D2-883F-0016D3CCA427.wav";
    item.contextAppName = "Mail";
    item.contextBundleIdentifier = "com.example.mail";
    item.contextWindowTitle = "Inbox";

    OrderedJson json = item.toJson();
    EXPECT_EQ(json["intent"], "command:manual");
    EXPECT_EQ(json.size(), 21u);
    auto decoded = PipelineHistoryItem::fromJson(Json::parse(json.dump()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, item);
    // An empty optional text is present, not absent.
    EXPECT_EQ(decoded->capturedSelection, std::optional<std::string>(""));
}

TEST(PipelineHistoryItemJsonTest, MissingOrNullOptionalKeysDecodeAsAbsent) {
    Json json = requiredJson();
    json["audioFileName"] = nullptr;
    auto item = PipelineHistoryItem::fromJson(json);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->audioFileName, std::nullopt);
    EXPECT_EQ(item->selectedText, std::nullopt);
    EXPECT_EQ(item->postProcessedTranscript, "");
    EXPECT_EQ(item->id.string(), kId);
    EXPECT_EQ(item->timestamp.secondsSince1970, 978'307'200.0 + 759'939'909);
    EXPECT_EQ(item->customVocabulary, "Talvora\nKeldrin");
}

TEST(PipelineHistoryItemJsonTest, DecodeFailsWholeForAnyMissingRequiredKeyOrBadValue) {
    for (const char* key :
         {"intent", "id", "timestamp", "rawTranscript", "postProcessedTranscript", "contextSummary",
          "contextScreenshotStatus", "postProcessingStatus", "debugStatus", "customVocabulary"}) {
        Json json = requiredJson();
        json.erase(key);
        EXPECT_FALSE(PipelineHistoryItem::fromJson(json)) << "without " << key;
    }
    struct Case {
        const char* key;
        Json value;
    };
    for (const Case& bad : std::vector<Case>{{"intent", "Dictation"},
                                             {"intent", "command:Manual"},
                                             {"id", "not-a-uuid"},
                                             {"timestamp", "2025-01-31"},
                                             {"debugStatus", nullptr},
                                             {"rawTranscript", 3},
                                             {"audioFileName", 12},
                                             {"contextAppName", Json::array()}}) {
        Json json = requiredJson();
        json[bad.key] = bad.value;
        EXPECT_FALSE(PipelineHistoryItem::fromJson(json)) << bad.key << " = " << bad.value.dump();
    }
    EXPECT_FALSE(PipelineHistoryItem::fromJson(Json::array()));
}

TEST(PipelineHistoryDeletionRangeTest, RawValuesAndOrder) {
    std::vector<std::string> raw;
    for (auto range : kAllPipelineHistoryDeletionRanges) raw.emplace_back(rawValue(range));
    EXPECT_THAT(raw, ::testing::ElementsAre("everything", "lastMonth", "lastWeek", "lastDay"));
    EXPECT_EQ(pipelineHistoryDeletionRange("lastWeek"), PipelineHistoryDeletionRange::lastWeek);
    EXPECT_EQ(pipelineHistoryDeletionRange("LastWeek"), std::nullopt);
    EXPECT_EQ(pipelineHistoryDeletionRange("all"), std::nullopt);
}

TEST(PipelineHistoryDeletionRangeTest, CutoffKeepsTheWallClockTimeAcrossDaylightSavingChanges) {
    ScopedTimeZone berlin(kBerlinTimeZone);
    EXPECT_EQ(cutoff(PipelineHistoryDeletionRange::everything, localDate(2025, 3, 30)), std::nullopt);

    struct Case {
        PipelineHistoryDeletionRange range;
        Date now;
        Date expected;
        double hoursBack;
    };
    const Case cases[] = {
        // Clocks went forward on 30 March 2025 at 02:00: that day had 23 hours.
        {PipelineHistoryDeletionRange::lastDay, localDate(2025, 3, 30, 12), localDate(2025, 3, 29, 12), 23},
        // And back on 26 October 2025 at 03:00: that day had 25 hours.
        {PipelineHistoryDeletionRange::lastDay, localDate(2025, 10, 26, 12), localDate(2025, 10, 25, 12), 25},
        {PipelineHistoryDeletionRange::lastWeek, localDate(2025, 4, 2, 8, 15), localDate(2025, 3, 26, 8, 15),
         7 * 24 - 1},
        {PipelineHistoryDeletionRange::lastMonth, localDate(2025, 11, 10, 18), localDate(2025, 10, 11, 18),
         30 * 24 + 1},
        {PipelineHistoryDeletionRange::lastDay, localDate(2025, 6, 15, 9), localDate(2025, 6, 14, 9), 24},
    };
    for (const Case& c : cases) {
        auto result = cutoff(c.range, c.now);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.expected) << rawValue(c.range);
        EXPECT_DOUBLE_EQ(c.now.timeIntervalSince(*result), c.hoursBack * 3600.0) << rawValue(c.range);
    }
}

TEST(PipelineHistoryDeletionRangeTest, CutoffKeepsFractionsOfASecond) {
    ScopedTimeZone berlin(kBerlinTimeZone);
    Date now = localDate(2025, 6, 15, 9).addingSeconds(0.75);
    EXPECT_EQ(cutoff(PipelineHistoryDeletionRange::lastDay, now),
              localDate(2025, 6, 14, 9).addingSeconds(0.75));
}

} // namespace
} // namespace talvora
