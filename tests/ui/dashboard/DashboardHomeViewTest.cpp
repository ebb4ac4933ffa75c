#include "history/DictationStatsStore.h"
#include "history/HistoryTestSupport.h"
#include "history/LocalCalendar.h"
#include "platform/fake/FakeStatusBar.h"
#include "ui/dashboard/DashboardHomeModel.h"
#include "ui/dashboard/DashboardPageTestSupport.h"
#include "ui/settings/RunLogFixture.h"

#include <gtest/gtest.h>

#include <QQmlProperty>

#include <chrono>
#include <fstream>

namespace talvora {
namespace {

using testing::DashboardPage;
using testing::RunLogFixture;

class DashboardHomeViewTest : public ::testing::Test {
protected:
    ManualScheduler& main() { return f_.windows.app.main; }

    PipelineHistoryItem run(double minutesAgo, std::string cleaned) {
        PipelineHistoryItem item;
        item.timestamp = main().wallNow().addingSeconds(-minutesAgo * 60);
        item.rawTranscript = cleaned;
        item.postProcessedTranscript = std::move(cleaned);
        item.postProcessingStatus = "Basic on-device cleanup used";
        return item;
    }
    // A dismissed run whose kept recording lasts `seconds`.
    PipelineHistoryItem dismissed(double minutesAgo, double seconds) {
        PipelineHistoryItem item = run(minutesAgo, "");
        item.rawTranscript.clear();
        item.postProcessingStatus = AppState::dismissedStatus;
        f_.addAudio(item);
        std::ofstream(*f_.appState().audioStorageDirectory() / *item.audioFileName, std::ios::binary)
            << std::string(44 + static_cast<size_t>(seconds * 32000), '\0');
        return item;
    }
    void addSampleData() {
        f_.store({run(60 * 26, "Remind me to send the quarterly numbers to Priya before Friday's review."),
                  run(60 * 3, "Thanks for the quick turnaround. I'll merge it after lunch."),
                  dismissed(45, 42),
                  run(12, "Let's move the standup to 9:30 tomorrow so the design team can join, and "
                          "please bring the updated mock-ups for the onboarding flow."),
                  run(2, "Ship it.")});
        auto& stats = f_.appState().statsStore();
        for (int day = 0; day < 12; ++day) {
            std::string words;
            for (int w = 0; w < 40 + day * 13; ++w) words += "word ";
            stats.record(words, main().wallNow().addingSeconds(-day * 86400.0));
        }
        stats.setRemoteDays({{LocalCalendar::dayKey(main().wallNow()), 1180, 9}});
        f_.windows.app.dictation.devices.setDevices(
            {{{"built-in", "Built-in Audio"}}, {{"usb-mic", "USB Podcast Microphone"}}}, "built-in");
    }
    std::unique_ptr<DashboardPage> open() {
        return std::make_unique<DashboardPage>(f_.windows.services(), "DashboardHomeView.qml");
    }
    // Runs the controller's work (the recovery answers on the main scheduler) and the window's events.
    bool waitUntil(DashboardPage& page, const std::function<bool()>& condition) {
        return testing::processEventsUntil([&] {
            while (main().runPending() > 0) {
            }
            page.settle();
            return condition();
        });
    }
    QString textOf(DashboardPage& page, const char* name) {
        QQuickItem* item = page.item(name);
        return item ? item->property("text").toString() : QString("<missing>");
    }
    std::vector<QQuickItem*> shownRuns(DashboardPage& page) {
        std::vector<QQuickItem*> rows;
        for (QQuickItem* item : page.all("homeRunText"))
            if (DashboardPage::shown(item)) rows.push_back(item);
        return rows;
    }
    void type(DashboardPage& page, const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&page.view(), &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&page.view(), &release);
        }
        page.settle();
    }

    // 09:00 local time on the clock.
    testing::ScopedTimeZone berlin_{testing::kBerlinTimeZone};
    RunLogFixture f_;
};

TEST_F(DashboardHomeViewTest, SampleDataShowsGreetingStatisticsAndRecentRuns) {
    addSampleData();
    auto page = open();
    EXPECT_TRUE(page->withText("Welcome back, Ada"));
    EXPECT_TRUE(page->withText("RECENT"));
    EXPECT_EQ(textOf(*page, "homeMicrophoneCaption"), "Currently Built-in Audio");
    EXPECT_FALSE(DashboardPage::shown(page->item("homeEmptyHistory")));
    EXPECT_FALSE(DashboardPage::shown(page->item("homeCustomRange")));
    EXPECT_EQ(shownRuns(*page).size(), 4u);
    QQuickItem* dismissedRow = page->withText("This transcription (0:42) was dismissed.");
    ASSERT_TRUE(dismissedRow);
    EXPECT_TRUE(DashboardPage::shown(dismissedRow));
    // The streak line: 12 days in a row, with its flame.
    EXPECT_TRUE(page->withText("days streak"));
    EXPECT_TRUE(page->withText("12"));
    page->picture("dashboard-home.png");

    // A custom range brings its row; the runs follow it.
    auto* model = qobject_cast<DashboardHomeModel*>(page->model("dashboardHome"));
    ASSERT_TRUE(model);
    model->setRangeIndex(5);
    model->setCustomStart(model->customEnd());
    page->settle();
    EXPECT_TRUE(DashboardPage::shown(page->item("homeCustomRange")));
    EXPECT_EQ(shownRuns(*page).size(), 3u);
    page->picture("dashboard-home-custom-range.png");
}

TEST_F(DashboardHomeViewTest, WithoutAStatusAreaTheHeaderOffersToStartDictating) {
    addSampleData();
    FakeStatusBar bar;
    bar.statusArea = true;
    auto services = f_.windows.services();
    services.statusBar = &bar;
    auto page = std::make_unique<DashboardPage>(services, "DashboardHomeView.qml");
    EXPECT_FALSE(DashboardPage::shown(page->item("homeDictationButton"))) << "the tray offers it already";
    bar.statusArea = false;
    bar.statusAreaChanged.emit();
    page->settle();
    QQuickItem* button = page->item("homeDictationButton");
    ASSERT_TRUE(DashboardPage::shown(button));
    EXPECT_EQ(button->property("text").toString(), "Start Dictating");
    page->picture("dashboard-home-no-status-area.png");
}

TEST_F(DashboardHomeViewTest, EmptyHistoryShowsTheEmptyStateAlsoWhenASearchFindsNothing) {
    auto page = open();
    EXPECT_TRUE(DashboardPage::shown(page->item("homeEmptyHistory")));
    EXPECT_TRUE(page->withText("No dictations yet"));
    EXPECT_FALSE(DashboardPage::shown(page->item("homeHistoryCard")));
    EXPECT_TRUE(page->withText("0"));
    page->picture("dashboard-home-empty.png");

    f_.store({run(5, "Something said")});
    page->settle();
    EXPECT_FALSE(DashboardPage::shown(page->item("homeEmptyHistory")));
    page->click(page->item("homeSearch"));
    type(*page, "nothing like it");
    EXPECT_TRUE(DashboardPage::shown(page->item("homeEmptyHistory")));
}

TEST_F(DashboardHomeViewTest, ClickingARunCopiesItsTextAndShowsTheCheck) {
    f_.store({run(3, "Older words"), run(1, "Newest words")});
    auto page = open();
    const auto rows = shownRuns(*page);
    ASSERT_EQ(rows.size(), 2u);
    // On the text itself (which stays selectable) and anywhere else on the row.
    page->click(rows[1]);
    EXPECT_EQ(f_.windows.app.dictation.pasteboard.plainText(), "Older words");
    EXPECT_TRUE(page->withText("Newest words"));
    QQuickItem* firstRow = page->item(("homeRun_" + f_.appState().pipelineHistory()[0].id.string()).c_str());
    ASSERT_TRUE(firstRow);
    const QPointF timeColumn = firstRow->mapToScene(QPointF(30, 20));
    testing::sendClick(&page->view(), timeColumn);
    page->settle();
    EXPECT_EQ(f_.windows.app.dictation.pasteboard.plainText(), "Newest words");
    QQuickItem* mark = page->item("homeCopySymbol", firstRow);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->property("name").toString(), "checkmark");
    EXPECT_DOUBLE_EQ(page->item("homeCopyButton", firstRow)->opacity(), 1.0);
    main().advance(DashboardHomeModel::kCopiedDuration);
    page->settle();
    // The check goes: the button shows the copy symbol while the pointer is over the row, or nothing.
    QQuickItem* after = page->item("homeCopySymbol", firstRow);
    if (after)
        EXPECT_EQ(after->property("name").toString(), "doc.on.doc");
    else
        EXPECT_DOUBLE_EQ(page->item("homeCopyButton", firstRow)->opacity(), 0.0);
}

TEST_F(DashboardHomeViewTest, RecoverButtonFinishesADismissedDictation) {
    const PipelineHistoryItem missing = dismissed(30, 2);
    const PipelineHistoryItem kept = dismissed(10, 3);
    f_.store({missing, kept});
    std::filesystem::remove(*f_.appState().audioStorageDirectory() / *missing.audioFileName);
    auto page = open();
    auto buttons = page->all("homeRecoverButton");
    ASSERT_EQ(buttons.size(), 2u);
    QQuickItem* missingRow = page->item(("homeRun_" + missing.id.string()).c_str());
    QQuickItem* keptRow = page->item(("homeRun_" + kept.id.string()).c_str());
    ASSERT_TRUE(missingRow && keptRow);

    page->click(page->item("homeRecoverButton", missingRow));
    QQuickItem* error = page->item("homeRecoveryError", missingRow);
    ASSERT_TRUE(error);
    EXPECT_TRUE(DashboardPage::shown(error));
    EXPECT_EQ(error->property("text").toString(), "The saved audio for this dictation is missing.");

    auto& engine = *f_.windows.app.dictation.engine;
    engine.holdFiles = true;
    f_.appState().smartCleanupMode.set(SmartCleanupMode::Basic);
    page->click(page->item("homeRecoverButton", keptRow));
    EXPECT_TRUE(page->withText("Recovering\u2026"));
    EXPECT_FALSE(DashboardPage::shown(page->item("homeRecoverButton", keptRow)));
    page->picture("dashboard-home-recovering.png");

    engine.finishHeldFile(std::string("see you at five"));
    ASSERT_TRUE(waitUntil(*page, [&] { return f_.appState().retryingItemIDs().empty(); }));
    ASSERT_TRUE(waitUntil(*page, [&] { return page->withText("see you at five") != nullptr; }));
    EXPECT_EQ(shownRuns(*page).size(), 1u);
    EXPECT_EQ(page->all("homeRecoverButton").size(), 1u);
    EXPECT_TRUE(page->withText("4"));
    page->picture("dashboard-home-recovered.png");
}

TEST_F(DashboardHomeViewTest, EveryRowControlIsReachedWithTheTabKey) {
    const PipelineHistoryItem gone = dismissed(10, 1);
    f_.store({gone, run(1, "Typed by keyboard")});
    std::filesystem::remove(*f_.appState().audioStorageDirectory() / *gone.audioFileName);
    auto page = open();
    // From the search field, Tab until the named control has the focus (at most once around the page).
    page->click(page->item("homeSearch"));
    auto tabTo = [&](const char* name) {
        for (int i = 0; i < 30; ++i) {
            QQuickItem* focused = page->view().activeFocusItem();
            if (focused && focused->objectName() == QLatin1String(name)) return true;
            page->pressKey(Qt::Key_Tab);
        }
        return false;
    };
    ASSERT_TRUE(tabTo("homeCopyButton"));
    EXPECT_DOUBLE_EQ(page->view().activeFocusItem()->opacity(), 1.0); // shown while it has the focus
    page->pressKey(Qt::Key_Space);
    EXPECT_EQ(f_.windows.app.dictation.pasteboard.plainText(), "Typed by keyboard");

    ASSERT_TRUE(tabTo("homeRecoverButton"));
    page->pressKey(Qt::Key_Return);
    EXPECT_EQ(f_.appState().recoveryErrorsByItemID().at(gone.id),
              "The saved audio for this dictation is missing.");
}

TEST_F(DashboardHomeViewTest, LongHistoryBuildsOnlyTheRowsOnScreenAndFiltersAsYouType) {
    std::vector<PipelineHistoryItem> history;
    history.reserve(10000);
    for (int i = 0; i < 10000; ++i)
        history.push_back(
            run(i * 7.0, "Note number " + std::to_string(i) +
                             (i % 100 == 0 ? " about the budget review" : " on everyday things")));
    f_.appState().pipelineHistory.set(std::move(history));
    auto page = open();
    QQuickItem* list = page->item("homeHistoryList");
    ASSERT_TRUE(list);
    EXPECT_EQ(QQmlProperty::read(list, "count").toInt(), 10000);
    EXPECT_LT(page->all("homeRunText").size(), 60u);
    page->picture("dashboard-home-long.png");

    page->click(page->item("homeSearch"));
    type(*page, "BUDGET");
    EXPECT_EQ(QQmlProperty::read(list, "count").toInt(), 100);
    EXPECT_LT(page->all("homeRunText").size(), 60u);
    EXPECT_TRUE(page->withText("Note number 0 about the budget review"));
}

} // namespace
} // namespace talvora
