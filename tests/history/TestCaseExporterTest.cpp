#include "history/TestCaseExporter.h"

#include "foundation/ManualScheduler.h"
#include "history/HistoryTestSupport.h"
#include "history/ScreenshotImage.h"
#include "platform/fake/FakeAlertPresenter.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <utility>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::readFile;
using testing::utcDate;
using testing::writeFile;
using Kind = TestCaseExporter::ExportError::Kind;

// A 1x1 PNG and the first bytes of a JPEG, as a screenshot would carry them.
constexpr const char* kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";
constexpr const char* kJpegBase64 = "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAEBAQ==";
constexpr const char* kGifBase64 = "R0lGODlhAQABAAAAACw=";
constexpr const char* kAudioName = "6F9619FF-8B86-4D01-B42D-00C04FC964FF.wav";

using Entries = std::vector<std::pair<std::string, std::string>>;

// Every entry of the archive, in archive order.
Entries readArchive(const fs::path& path) {
    Entries entries;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        ADD_FAILURE() << "cannot open " << path << " (" << error << ")";
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        std::string content(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, content.data(), stat.size);
        zip_fclose(file);
        entries.emplace_back(stat.name, std::move(content));
    }
    zip_close(archive);
    return entries;
}

std::vector<std::string> namesOf(const Entries& entries) {
    std::vector<std::string> names;
    for (const auto& [name, content] : entries) names.push_back(name);
    return names;
}

std::string entry(const Entries& entries, const std::string& name) {
    for (const auto& [n, content] : entries)
        if (n == name) return content;
    return "<missing>";
}

std::string decoded(const char* base64) {
    auto bytes = json::base64Decode(base64);
    return std::string(bytes->begin(), bytes->end());
}

// A record made at 14:05:09 UTC on 31 January 2025.
PipelineHistoryItem fixedItem() {
    PipelineHistoryItem item;
    item.intent = PipelineHistoryItemIntent::commandAutomatic;
    item.selectedText = "selected";
    item.capturedSelection = "captured";
    item.id = *Uuid::parse("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    item.timestamp = utcDate(2025, 1, 31, 14, 5, 9).addingSeconds(0.625);
    item.rawTranscript = "make this \"formal\" and/or short";
    item.postProcessedTranscript = "Dear Sir";
    item.postProcessingPrompt = "Rewrite";
    item.systemPrompt = "You are a careful editor.";
    item.contextSummary = "Writing an e-mail — draft";
    item.contextSystemPrompt = "context system";
    item.contextPrompt = "context prompt";
    item.contextScreenshotDataURL = std::string("data:image/png;base64,") + kPngBase64;
    item.contextScreenshotStatus = "available (image)";
    item.postProcessingStatus = "Command applied";
    item.debugStatus = "not exported";
    item.customVocabulary = "Talvora\nKeldrin";
    item.audioFileName = kAudioName;
    item.contextAppName = "Mail";
    item.contextBundleIdentifier = "com.example.mail";
    item.contextWindowTitle = "Inbox";
    return item;
}

class TestCaseExporterTest : public ::testing::Test {
protected:
    TestCaseExporterTest() {
        fs::create_directories(audioDir);
        fs::create_directories(destination.parent_path());
        writeFile(audioDir / kAudioName, "RIFF....WAVEfmt audio bytes");
        environment.temporaryDirectory = temp / "tmp";
        environment.now = [] { return utcDate(2025, 1, 31, 14, 7, 40); };
    }
    Result<void, TestCaseExporter::ExportError> write(const PipelineHistoryItem& item) {
        return TestCaseExporter::writeZip(
            item, audioDir, TestCaseExporter::exportTimestampText(item.timestamp), destination, environment);
    }
    // Work folders left in the temporary directory.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        if (fs::exists(temp / "tmp"))
            for (const auto& e : fs::directory_iterator(temp / "tmp")) names.push_back(e.path().filename());
        return names;
    }

    testing::ScopedTimeZone zone{"PST8PDT"};
    testing::TempDir temp;
    fs::path audioDir = temp / "audio";
    fs::path destination = temp / "out" / "talvora-case.zip";
    TestCaseExporter::Environment environment;
};

TEST_F(TestCaseExporterTest, ArchiveHoldsTheCaseFileScreenshotAndAudioAtItsRoot) {
    auto result = write(fixedItem());
    ASSERT_TRUE(result) << result.error().localizedDescription();

    Entries entries = readArchive(destination);
    EXPECT_THAT(namesOf(entries), ElementsAre("case.json", "screenshot.png", kAudioName));
    EXPECT_EQ(entry(entries, "screenshot.png"), decoded(kPngBase64));
    EXPECT_EQ(entry(entries, kAudioName), "RIFF....WAVEfmt audio bytes");
    EXPECT_EQ(entry(entries, "case.json"), R"json({
  "exported_at": "2025-01-31T14:07:40Z",
  "id": "case-2025-01-31T14-05-09",
  "intent": "command:automatic",
  "metadata": {
    "app_name": "Mail",
    "bundle_identifier": "com.example.mail",
    "selected_text": "captured",
    "window_title": "Inbox"
  },
  "pipeline": {
    "audio_path": ".\/6F9619FF-8B86-4D01-B42D-00C04FC964FF.wav",
    "context_prompt": "context prompt",
    "context_summary": "Writing an e-mail — draft",
    "post_processed_transcript": "Dear Sir",
    "post_processing_prompt": "Rewrite",
    "post_processing_status": "Command applied",
    "raw_transcript": "make this \"formal\" and\/or short",
    "screenshot_path": ".\/screenshot.png",
    "screenshot_status": "available (image)"
  },
  "run_timestamp": "2025-01-31T14:05:09Z",
  "run_uuid": "3F2504E0-4F89-41D3-9A0C-0305E82C3301",
  "settings": {
    "context_system_prompt": "context system",
    "custom_vocabulary": "Talvora\nKeldrin",
    "system_prompt": "You are a careful editor."
  }
})json");
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(TestCaseExporterTest, RecordWithoutScreenshotOrAudioGivesTheCaseFileAloneWithEmptyTexts) {
    PipelineHistoryItem item = fixedItem();
    item.contextScreenshotDataURL.reset();
    item.audioFileName.reset();
    item.contextAppName.reset();
    item.contextBundleIdentifier.reset();
    item.contextWindowTitle.reset();
    item.contextPrompt.reset();
    item.postProcessingPrompt.reset();
    item.systemPrompt.reset();
    item.contextSystemPrompt.reset();
    ASSERT_TRUE(write(item));

    Entries entries = readArchive(destination);
    ASSERT_THAT(namesOf(entries), ElementsAre("case.json"));
    Json document = Json::parse(entry(entries, "case.json"));
    EXPECT_FALSE(document["pipeline"].contains("screenshot_path"));
    EXPECT_FALSE(document["pipeline"].contains("audio_path"));
    for (const char* key : {"app_name", "bundle_identifier", "window_title"})
        EXPECT_EQ(document["metadata"][key], "");
    EXPECT_EQ(document["pipeline"]["context_prompt"], "");
    EXPECT_EQ(document["pipeline"]["post_processing_prompt"], "");
    EXPECT_EQ(document["settings"]["system_prompt"], "");
    EXPECT_EQ(document["settings"]["context_system_prompt"], "");
    EXPECT_FALSE(document.dump().find("not exported") != std::string::npos); // debugStatus stays out
}

TEST_F(TestCaseExporterTest, SelectedTextPrefersTheCapturedSelection) {
    struct Case {
        std::optional<std::string> captured;
        std::optional<std::string> selected;
        const char* expected;
    };
    const Case cases[] = {{"captured", "selected", "captured"},
                          {"", "selected", ""},
                          {std::nullopt, "selected", "selected"},
                          {std::nullopt, std::nullopt, ""}};
    for (const Case& c : cases) {
        PipelineHistoryItem item = fixedItem();
        item.capturedSelection = c.captured;
        item.selectedText = c.selected;
        Json document = TestCaseExporter::caseDocument(item, "t", Date{}, std::nullopt, std::nullopt);
        EXPECT_EQ(document["metadata"]["selected_text"], c.expected);
    }
}

TEST_F(TestCaseExporterTest, ScreenshotFileTypeComesFromItsBytes) {
    struct Case {
        std::string dataURL;
        const char* entryName;
        const char* path;
    };
    const Case cases[] = {
        {std::string("data:image/png;base64,") + kPngBase64, "screenshot.png", "./screenshot.png"},
        {std::string("data:image/jpeg;base64,") + kJpegBase64, "screenshot.jpg", "./screenshot.jpg"},
        // The media type is not trusted either way.
        {std::string("data:image/png;base64,") + kJpegBase64, "screenshot.jpg", "./screenshot.jpg"},
        {std::string("data:image/jpeg;base64,") + kPngBase64, "screenshot.png", "./screenshot.png"},
        {std::string("data:image/gif;base64,") + kGifBase64, "screenshot.gif", "./screenshot.gif"},
        // Line breaks and other characters outside the alphabet are skipped.
        {std::string("data:image/png;base64,") + std::string(kPngBase64).insert(20, "\r\n ").insert(60, "\n"),
         "screenshot.png", "./screenshot.png"},
    };
    for (const Case& c : cases) {
        PipelineHistoryItem item = fixedItem();
        item.audioFileName.reset();
        item.contextScreenshotDataURL = c.dataURL;
        ASSERT_TRUE(write(item)) << c.dataURL;
        Entries entries = readArchive(destination);
        EXPECT_THAT(namesOf(entries), ElementsAre("case.json", c.entryName)) << c.dataURL;
        EXPECT_EQ(Json::parse(entry(entries, "case.json"))["pipeline"]["screenshot_path"], c.path);
    }
}

TEST_F(TestCaseExporterTest, FailuresNameTheirCauseAndLeaveTheDestinationAndTemporaryFolderAsTheyWere) {
    struct Case {
        const char* name;
        std::function<void(PipelineHistoryItem&)> change;
        Kind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"data URL without a comma",
         [](auto& item) {
             item.contextScreenshotDataURL = std::string("data:image/png;base64") + kPngBase64;
         },
         Kind::screenshotDecodeFailed, "Could not decode screenshot data URL"},
        {"Base64 that does not decode",
         [](auto& item) { item.contextScreenshotDataURL = "data:image/png;base64,iVBOR"; },
         Kind::screenshotDecodeFailed, "Could not decode screenshot data URL"},
        {"bytes that are no image",
         [](auto& item) { item.contextScreenshotDataURL = "data:image/png;base64,aGVsbG8gd29ybGQ="; },
         Kind::screenshotDecodeFailed, "Could not decode screenshot data URL"},
        {"audio file deleted",
         [](auto& item) { item.audioFileName = "11111111-2222-4333-8444-555555555555.wav"; },
         Kind::missingAudioFile, "Missing audio file for export: 11111111-2222-4333-8444-555555555555.wav"},
        {"audio name that is a path", [](auto& item) { item.audioFileName = "../secrets.wav"; },
         Kind::invalidAudioFileName, "Invalid audio file name for export: ../secrets.wav"},
    };
    for (const Case& c : cases) {
        writeFile(destination, "previous archive");
        PipelineHistoryItem item = fixedItem();
        c.change(item);
        auto result = write(item);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind(), c.kind) << c.name;
        EXPECT_EQ(result.error().localizedDescription(), c.message) << c.name;
        EXPECT_EQ(readFile(destination), "previous archive") << c.name;
        EXPECT_THAT(leftovers(), IsEmpty()) << c.name;
    }
    // A folder standing where the audio file should be is no audio file.
    fs::create_directories(audioDir / "22222222-2222-4333-8444-555555555555.wav");
    PipelineHistoryItem item = fixedItem();
    item.audioFileName = "22222222-2222-4333-8444-555555555555.wav";
    ASSERT_FALSE(write(item));
}

TEST_F(TestCaseExporterTest, TemporaryFolderThatCannotBeCreatedIsReportedWithItsReason) {
    writeFile(temp / "tmp", "a file where the temporary folder should be");
    auto result = write(fixedItem());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), Kind::tempDirectoryCreationFailed);
    EXPECT_EQ(result.error().localizedDescription(),
              "Could not create temporary export directory: Not a directory");
    EXPECT_EQ(TestCaseExporter::ExportError::tempDirectoryCreationFailed(std::nullopt).localizedDescription(),
              "Could not create temporary export directory");
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(TestCaseExporterTest, UnwritableDestinationIsReportedAndCleanedUp) {
    auto result =
        TestCaseExporter::writeZip(fixedItem(), audioDir, "t", temp / "missing" / "case.zip", environment);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), Kind::fileOperationFailed);
    EXPECT_THAT(result.error().localizedDescription(), ::testing::HasSubstr("No such file or directory"));
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(TestCaseExporterTest, ExistingFileAtTheDestinationIsReplaced) {
    writeFile(destination, "an older export");
    ASSERT_TRUE(write(fixedItem()));
    EXPECT_THAT(namesOf(readArchive(destination)), ElementsAre("case.json", "screenshot.png", kAudioName));
}

TEST(TestCaseExportNamingTest, TimestampAndDefaultNameAreUtcInAnyTimeZone) {
    PipelineHistoryItem item = fixedItem();
    for (const char* zone : {"UTC0", "PST8PDT", testing::kBerlinTimeZone, "NPT-5:45"}) {
        testing::ScopedTimeZone scoped(zone);
        EXPECT_EQ(TestCaseExporter::exportTimestampText(item.timestamp), "2025-01-31T14-05-09") << zone;
        auto panel = TestCaseExporter::savePanelRequest(item);
        EXPECT_EQ(panel.nameFieldValue, "talvora-case-2025-01-31T14-05-09.zip") << zone;
        EXPECT_EQ(panel.title, "Export Test Case");
        EXPECT_EQ(panel.message, "Choose where to save the test case ZIP.");
        EXPECT_EQ(panel.allowedExtension, "zip");
    }
}

TEST(ScreenshotImageTest, DataUrlGivesAnImageOnlyForImageBytes) {
    auto png = imageFromDataURL(std::string("data:;base64,") + kPngBase64);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->type, ScreenshotImageType::png);
    EXPECT_EQ(std::string(png->bytes.begin(), png->bytes.end()), decoded(kPngBase64));
    EXPECT_EQ(imageFromDataURL(kPngBase64), std::nullopt);                       // no comma
    EXPECT_EQ(imageFromDataURL("data:image/png;base64,aGVsbG8="), std::nullopt); // "hello"
    EXPECT_EQ(imageFromDataURL("data:image/png;base64,"), std::nullopt);
    // The text after the last comma counts.
    EXPECT_TRUE(imageFromDataURL(std::string("data:a,b;base64,") + kJpegBase64));
}

TEST_F(TestCaseExporterTest, BackgroundExportShowsAnAlertOnlyWhenItFails) {
    ManualScheduler main;
    SerialQueue worker("test.export");
    FakeAlertPresenter alerts;

    TestCaseExporter::exportInBackground(fixedItem(), audioDir, destination, environment, worker, main,
                                         alerts);
    ASSERT_TRUE(main.waitForPosted());
    EXPECT_THAT(alerts.shown, IsEmpty());
    EXPECT_TRUE(fs::exists(destination));

    PipelineHistoryItem missing = fixedItem();
    missing.audioFileName = "11111111-2222-4333-8444-555555555555.wav";
    TestCaseExporter::exportInBackground(missing, audioDir, destination, environment, worker, main, alerts);
    ASSERT_TRUE(main.waitForPosted());
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].message, "Export Failed");
    EXPECT_EQ(alerts.shown[0].informativeText,
              "Missing audio file for export: 11111111-2222-4333-8444-555555555555.wav");
}

} // namespace
} // namespace talvora
