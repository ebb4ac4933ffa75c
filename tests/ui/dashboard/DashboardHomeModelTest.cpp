#include "ui/dashboard/DashboardHomeModel.h"

#include "history/DictationStatsStore.h"
#include "history/HistoryTestSupport.h"
#include "history/LocalCalendar.h"
#include "platform/fake/FakeSecretStore.h"
#include "platform/fake/FakeStatusBar.h"
#include "services/Activation/ActivationManager.h"
#include "ui/settings/RunLogFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using Roles = DashboardHistoryModel;

class DashboardHomeModelTest : public ::testing::Test {
protected:
    DashboardHomeModelTest() { open(); }

    void open(std::string fullName = "Ada Lovelace", StatusBar* statusBar = nullptr,
              ActivationManager* activation = nullptr) {
        model_.reset();
        model_ = std::make_unique<DashboardHomeModel>(DashboardHomeModel::Services{
            f_.appState(), f_.appState().statsStore(), main(), f_.windows.app.dictation.pasteboard,
            std::move(fullName), "", "", statusBar, activation});
    }
    ManualScheduler& main() { return f_.windows.app.main; }
    QAbstractItemModel& history() { return *static_cast<QAbstractItemModel*>(model_->history()); }
    QVariant at(int row, int role) { return history().data(history().index(row, 0), role); }
    QString id(int row) { return at(row, Roles::IdRole).toString(); }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (int row = 0; row < history().rowCount(); ++row)
            out.push_back(at(row, Roles::IsDismissedRole).toBool()
                              ? "<dismissed>"
                              : at(row, Roles::TextRole).toString().toStdString());
        return out;
    }
    // A run `minutesAgo` before the clock's now.
    PipelineHistoryItem run(double minutesAgo, std::string cleaned,
                            std::string status = "Basic on-device cleanup used") {
        PipelineHistoryItem item;
        item.timestamp = main().wallNow().addingSeconds(-minutesAgo * 60);
        item.postProcessedTranscript = std::move(cleaned);
        item.postProcessingStatus = std::move(status);
        return item;
    }
    // A dismissed run whose kept recording is `bytes` long.
    PipelineHistoryItem dismissed(double minutesAgo, std::uintmax_t bytes) {
        PipelineHistoryItem item = run(minutesAgo, "", AppState::dismissedStatus);
        f_.addAudio(item);
        std::ofstream(*f_.appState().audioStorageDirectory() / *item.audioFileName, std::ios::binary)
            << std::string(bytes, '\0');
        return item;
    }
    // Runs the main thread's work until the condition holds (the processing chain answers there).
    bool waitUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (main().runPending() > 0) continue;
            if (std::chrono::steady_clock::now() > deadline) return false;
            main().waitForPosted(0.01);
        }
        return true;
    }

    // The clock stands at 09:00 local time.
    testing::ScopedTimeZone berlin_{testing::kBerlinTimeZone};
    testing::RunLogFixture f_;
    std::unique_ptr<DashboardHomeModel> model_;
};

TEST_F(DashboardHomeModelTest, WithoutAStatusAreaThePageOffersToStartAndStopADictation) {
    EXPECT_FALSE(model_->offersDictation()) << "nothing known about the desktop: the tray is assumed";
    FakeStatusBar bar;
    bar.statusArea = true;
    open("Ada Lovelace", &bar);
    EXPECT_FALSE(model_->offersDictation());
    int changes = 0;
    QObject::connect(model_.get(), &DashboardHomeModel::dictationChanged, [&] { ++changes; });
    for (std::optional<bool> area : {std::optional<bool>(false), std::optional<bool>()}) {
        bar.statusArea = area;
        bar.statusAreaChanged.emit();
        EXPECT_TRUE(model_->offersDictation());
    }
    EXPECT_EQ(changes, 2);

    EXPECT_EQ(model_->dictationButtonTitle(), "Start Dictating");
    model_->toggleDictation();
    ASSERT_TRUE(waitUntil([&] { return f_.appState().isRecording(); }));
    EXPECT_EQ(model_->dictationButtonTitle(), "Stop Dictating");
    EXPECT_TRUE(model_->dictationButtonEnabled());
    model_->toggleDictation();
    main().advance(5); // past the stop delay
    ASSERT_TRUE(waitUntil([&] { return !f_.appState().isRecording(); }));
    // While the recording is transcribed nothing new can start.
    if (f_.appState().isTranscribing()) {
        EXPECT_FALSE(model_->dictationButtonEnabled());
    }
}

TEST_F(DashboardHomeModelTest, ListsTheControllersRunsThroughRangeAndSearch) {
    f_.store({run(3 * 24 * 60, "Three days ago"), dismissed(90, 32044 * 42), run(30, "Lunch with Sam"),
              run(10, " ", "Basic on-device cleanup used")});
    EXPECT_THAT(texts(), ElementsAre("Lunch with Sam", "<dismissed>", "Three days ago"));
    EXPECT_EQ(at(1, Roles::SummaryRole), "This transcription (0:42) was dismissed.");
    EXPECT_EQ(at(0, Roles::SummaryRole), "");
    EXPECT_FALSE(at(0, Roles::TimeTextRole).toString().isEmpty());

    int queryChanges = 0;
    QObject::connect(model_.get(), &DashboardHomeModel::queryChanged, [&] { ++queryChanges; });
    model_->setQuery(QStringLiteral("SAM"));
    EXPECT_THAT(texts(), ElementsAre("Lunch with Sam"));
    EXPECT_EQ(queryChanges, 1);
    model_->setQuery(QStringLiteral("   "));
    EXPECT_THAT(texts(), ElementsAre("Lunch with Sam", "<dismissed>", "Three days ago"));

    model_->setRangeIndex(1); // Today
    EXPECT_FALSE(model_->showsCustomRange());
    EXPECT_THAT(texts(), ElementsAre("Lunch with Sam", "<dismissed>"));
    model_->setRangeIndex(5); // Custom: the last seven days
    EXPECT_TRUE(model_->showsCustomRange());
    EXPECT_THAT(texts(), ElementsAre("Lunch with Sam", "<dismissed>", "Three days ago"));
    model_->setCustomStart(model_->customEnd());
    EXPECT_THAT(texts(), ElementsAre("Lunch with Sam", "<dismissed>"));
    // No day after the present moment can be picked.
    model_->setCustomEnd(model_->customEnd().addDays(5));
    EXPECT_EQ(model_->customEnd(), model_->latestPickableDate());

    // A new run reaches the list as the controller publishes it, under the same filter.
    f_.store({run(1, "Newest note")});
    EXPECT_THAT(texts(), ElementsAre("Newest note", "Lunch with Sam", "<dismissed>"));

    // The page built anew starts with no search and all time.
    open();
    EXPECT_EQ(model_->query(), "");
    EXPECT_EQ(model_->rangeIndex(), 0);
    EXPECT_EQ(history().rowCount(), 4);
}

TEST_F(DashboardHomeModelTest, CopyPutsTheTextOnTheClipboardAndMarksTheRunForAMoment) {
    f_.store({run(20, "  Older text \n"), run(10, "Newer text")});
    model_->copy(id(1));
    EXPECT_EQ(f_.windows.app.dictation.pasteboard.plainText(), "Older text");
    EXPECT_TRUE(at(1, Roles::CopiedRole).toBool());
    EXPECT_FALSE(at(0, Roles::CopiedRole).toBool());

    // The mark stays with its run when the list changes around it.
    f_.store({run(1, "Newest text")});
    EXPECT_EQ(at(2, Roles::TextRole), "Older text");
    EXPECT_TRUE(at(2, Roles::CopiedRole).toBool());
    main().advance(1.1);
    EXPECT_TRUE(at(2, Roles::CopiedRole).toBool());
    main().advance(0.1);
    EXPECT_FALSE(at(2, Roles::CopiedRole).toBool());

    // A dismissed run has no text: nothing goes to the clipboard.
    f_.store({dismissed(0, 44)});
    const int writes = f_.windows.app.dictation.pasteboard.writes;
    model_->copy(id(0));
    EXPECT_EQ(f_.windows.app.dictation.pasteboard.writes, writes);
}

TEST_F(DashboardHomeModelTest, RecoverTurnsADismissedRowIntoItsTranscript) {
    const PipelineHistoryItem gone = dismissed(30, 32044);
    const PipelineHistoryItem kept = dismissed(20, 32044 * 3);
    f_.store({gone, kept});
    std::filesystem::remove(*f_.appState().audioStorageDirectory() / *gone.audioFileName);
    ASSERT_THAT(texts(), ElementsAre("<dismissed>", "<dismissed>"));
    // The recording went after the list was built: the row no longer gives a length.
    EXPECT_EQ(at(1, Roles::SummaryRole), "This transcription was dismissed.");

    model_->recover(id(1));
    EXPECT_EQ(at(1, Roles::RecoveryErrorRole), "The saved audio for this dictation is missing.");
    EXPECT_EQ(at(0, Roles::RecoveryErrorRole), "");

    auto& engine = *f_.windows.app.dictation.engine;
    engine.holdFiles = true;
    f_.appState().smartCleanupMode.set(SmartCleanupMode::Basic);
    int statistics = 0;
    QObject::connect(model_.get(), &DashboardHomeModel::statisticsChanged, [&] { ++statistics; });
    model_->recover(id(0));
    EXPECT_TRUE(at(0, Roles::IsRecoveringRole).toBool());
    EXPECT_FALSE(at(1, Roles::IsRecoveringRole).toBool());
    // A second click while it runs starts nothing more.
    model_->recover(id(0));
    ASSERT_EQ(engine.transcribedFiles.size(), 1u);

    engine.finishHeldFile(std::string("see you at five"));
    ASSERT_TRUE(waitUntil([&] { return f_.appState().retryingItemIDs().empty(); }));
    EXPECT_THAT(texts(), ElementsAre("see you at five", "<dismissed>"));
    EXPECT_FALSE(at(0, Roles::IsRecoveringRole).toBool());
    EXPECT_GE(statistics, 1);
    EXPECT_EQ(model_->wordsText(), "4");
    EXPECT_EQ(model_->dictationsText(), "1");
    EXPECT_EQ(model_->currentStreak(), 1);
    EXPECT_EQ(model_->currentStreakLabel(), "day streak");
}

TEST_F(DashboardHomeModelTest, GreetingAndStatisticsFollowTheRange) {
    // The first visit, right after setup: nothing dictated yet, so nobody is back.
    EXPECT_EQ(model_->greeting(), "Welcome, Ada");
    EXPECT_THAT(model_->rangeLabels(), ElementsAre("All", "Today", "3d", "7d", "30d", "Custom"));
    EXPECT_EQ(model_->currentStreakLabel(), "days streak");

    auto& stats = f_.appState().statsStore();
    stats.record("one two three", main().wallNow().addingSeconds(-2 * 86400));
    stats.setRemoteDays({{LocalCalendar::dayKey(main().wallNow()), 1500, 2}});
    EXPECT_EQ(model_->wordsText(), "1.5K");
    EXPECT_EQ(model_->dictationsText(), "3");
    model_->setRangeIndex(1);
    EXPECT_EQ(model_->wordsText(), "1.5K");
    EXPECT_EQ(model_->dictationsText(), "2");
    model_->setRangeIndex(2);
    EXPECT_EQ(model_->dictationsText(), "3");
    EXPECT_EQ(model_->longestStreak(), 1);

    open("   ");
    EXPECT_EQ(model_->greeting(), "Welcome back");
    open("Ada Lovelace");
    EXPECT_EQ(model_->greeting(), "Welcome back, Ada");
}

TEST_F(DashboardHomeModelTest, MicrophoneMenuChoosesAndExplains) {
    f_.windows.app.dictation.devices.setDevices(
        {{{"built-in", "Built-in Audio"}}, {{"dock", "Dock Microphone"}}}, "built-in");
    model_->appeared(); // the card reads the devices as it comes on screen
    EXPECT_THAT(model_->microphoneLabels(),
                ElementsAre("System Default", "Built-in Audio", "Dock Microphone"));
    EXPECT_EQ(model_->microphoneIndex(), 0);
    EXPECT_EQ(model_->microphoneCaption(), "Currently Built-in Audio");

    f_.appState().recentlySwitchedMicrophoneName.set("Dock Microphone");
    EXPECT_EQ(model_->microphoneCaption(), "Switched to Dock Microphone when it connected");
    model_->selectMicrophone(2);
    EXPECT_EQ(f_.appState().selectedMicrophoneID(), "dock");
    EXPECT_EQ(f_.appState().recentlySwitchedMicrophoneName(), std::nullopt);
    EXPECT_EQ(model_->microphoneIndex(), 2);
    EXPECT_EQ(model_->microphoneCaption(), "");

    f_.appState().selectedMicrophoneID.set("unplugged-usb");
    EXPECT_TRUE(model_->microphoneUnplugged());
    EXPECT_EQ(model_->microphoneIndex(), -1);
    EXPECT_EQ(model_->microphoneCaption().toStdString(), "Not connected \u2014 using Built-in Audio");
}

TEST_F(DashboardHomeModelTest, ThePrivacyCardMentionsTheSyncOnlyWhileSignedIn) {
    const std::string local = "Transcription runs on this computer and your words never leave it.";
    const std::string synced = local +
                               " Your account syncs these daily counts and your preferences \u2014 never "
                               "transcripts, and never your dictionary.";
    // No account service at all, as where nobody can sign in.
    EXPECT_EQ(model_->privacyText().toStdString(), local);

    FakeSecretStore secrets;
    SettingsStore defaults;
    SerialQueue background{"test.dashboard-account"};
    ActivationManager account(KeychainTokenStore(secrets, "com.talvora.tests"), defaults,
                              ActivationClient("https://account.example",
                                               [](const keldrin::HttpRequest&,
                                                  std::stop_token) -> Result<keldrin::HttpResponse, Error> {
                                                   return fail(Error("HttpTransfer", 7, "offline"));
                                               }),
                              background);
    open("Ada Lovelace", nullptr, &account);
    EXPECT_EQ(model_->privacyText().toStdString(), local) << "signed out";

    int announced = 0;
    QObject::connect(model_.get(), &DashboardHomeModel::accountChanged, [&] { ++announced; });
    ASSERT_TRUE(account.completeSignIn("token", std::string("ada@example.org")));
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(model_->privacyText().toStdString(), synced);
    account.signOut();
    EXPECT_EQ(model_->privacyText().toStdString(), local);
    model_.reset(); // before the session it watches
    background.drain();
}

} // namespace
} // namespace talvora
