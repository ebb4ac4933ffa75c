#include "Transcription/SpeechModelManager.h"

#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeOnDeviceSpeech.h"
#include "platform/fake/FakeSystemLocale.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using ManagerStatus = SpeechModelManager::Status;

TEST(SpeechModelStatus, EachStatusHasItsSentence) {
    const std::vector<std::pair<ManagerStatus, std::string>> cases{
        {ManagerStatus::unsupportedLanguage("xx"), "xx is not supported by the on-device speech model."},
        {ManagerStatus::needsDownload("German (Germany)"),
         "The German (Germany) speech model needs to be downloaded."},
        {ManagerStatus::downloading("German (Germany)"), "Downloading the German (Germany) speech model..."},
        {ManagerStatus::installed("English (United States)"),
         "The English (United States) speech model is installed."},
        {ManagerStatus::failed("disk full"), "Speech model error: disk full"},
        {ManagerStatus::unknown(), "Checking speech model..."},
        {ManagerStatus::unavailable(), "On-device transcription is unavailable on this computer."},
    };
    for (const auto& [status, sentence] : cases) EXPECT_EQ(status.description(), sentence);
}

class SpeechModelManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        speech.supported = {"en-US", "de-DE"};
        connection =
            manager.status().observe([this](const ManagerStatus& s) { seen.push_back(s.description()); });
    }

    ManualScheduler scheduler;
    FakeOnDeviceSpeech speech;
    FakeSystemLocale systemLocale{"en-US"};
    SpeechModelManager manager{SpeechAnalyzerEnvironment{speech, systemLocale, scheduler, "test"}};
    std::vector<std::string> seen;
    Connection connection;
};

TEST_F(SpeechModelManagerTest, StartsAsChecking) {
    EXPECT_EQ(manager.currentStatus().description(), "Checking speech model...");
}

TEST_F(SpeechModelManagerTest, RefreshTellsInstalledNeedsDownloadAndUnsupported) {
    struct Case {
        std::string preference;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"en-US", "The English (United States) speech model is installed."},
        {"auto", "The English (United States) speech model is installed."},
        {"de", "The German (Germany) speech model needs to be downloaded."},
        {"xx", "xx is not supported by the on-device speech model."},
        {"fr", "French is not supported by the on-device speech model."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preference);
        manager.refresh(c.preference);
        scheduler.runPending();
        EXPECT_EQ(manager.currentStatus().description(), c.expected);
    }
}

TEST_F(SpeechModelManagerTest, WithoutOnDeviceTranscriptionBothOperationsSayUnavailable) {
    speech.available = false;
    manager.refresh("en-US");
    scheduler.runPending();
    EXPECT_EQ(manager.currentStatus(), ManagerStatus::unavailable());
    manager.download("en-US");
    scheduler.runPending();
    EXPECT_EQ(manager.currentStatus(), ManagerStatus::unavailable());
    EXPECT_EQ(speech.localeQueries(), 0); // the language was never resolved
}

TEST_F(SpeechModelManagerTest, ADownloadGoesThroughDownloadingToInstalled) {
    speech.installReply.reset();
    manager.download("de");
    scheduler.runPending();
    EXPECT_EQ(manager.currentStatus(), ManagerStatus::downloading("German (Germany)"));
    speech.completeInstallation();
    scheduler.runPending();
    EXPECT_EQ(manager.currentStatus(), ManagerStatus::installed("German (Germany)"));
    EXPECT_EQ(seen, (std::vector<std::string>{"Downloading the German (Germany) speech model...",
                                              "The German (Germany) speech model is installed."}));
    manager.refresh("de");
    scheduler.runPending();
    EXPECT_EQ(manager.currentStatus(), ManagerStatus::installed("German (Germany)"));
}

TEST_F(SpeechModelManagerTest, AFailedDownloadShowsThePlatformsMessage) {
    speech.installReply = fail(Error("Assets", 1, "The network connection was lost."));
    manager.download("de-DE");
    scheduler.runPending();
    EXPECT_EQ(manager.currentStatus().description(), "Speech model error: The network connection was lost.");
}

TEST_F(SpeechModelManagerTest, ANewerRefreshDiscardsTheOlderOne) {
    manager.refresh("de");
    manager.refresh("en-US");
    scheduler.runPending();
    EXPECT_EQ(seen, std::vector<std::string>{"The English (United States) speech model is installed."});
}

TEST_F(SpeechModelManagerTest, ARefreshRightAfterADownloadCancelsTheDownload) {
    speech.installReply.reset();
    manager.download("de");
    manager.refresh("de");
    scheduler.runPending();
    EXPECT_EQ(manager.currentStatus(), ManagerStatus::needsDownload("German (Germany)"));

    // A download cancelled while it runs leaves its result unwritten.
    manager.download("de");
    scheduler.runPending();
    EXPECT_EQ(manager.currentStatus(), ManagerStatus::downloading("German (Germany)"));
    manager.refresh("xx");
    speech.completeInstallation();
    scheduler.runPending();
    EXPECT_EQ(manager.currentStatus(), ManagerStatus::unsupportedLanguage("xx"));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "The German (Germany) speech model is installed."), 0);
}

TEST_F(SpeechModelManagerTest, AManagerGoneBeforeItsCheckEndsWritesNothing) {
    auto temporary =
        std::make_unique<SpeechModelManager>(SpeechAnalyzerEnvironment{speech, systemLocale, scheduler, "t"});
    temporary->refresh("en-US");
    temporary.reset();
    EXPECT_NO_THROW(scheduler.runPending());
}

} // namespace
} // namespace talvora
