#include "ui/dashboard/DashboardMeetingsModel.h"

#include "Meetings/FeatureCoordinator.h"
#include "Meetings/MeetingStore.h"
#include "foundation/NotificationCenter.h"
#include "ui/dashboard/DashboardPageTestSupport.h"
#include "ui/dashboard/MeetingDetailViewModel.h"
#include "ui/support/WindowServicesFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::DashboardPage;
using ::testing::ElementsAre;

// 2025-03-14 00:00:00 UTC
constexpr double kMeetingsDay = 1741910400;

MeetingSession meetingAt(std::string title, double hour, MeetingStatus status) {
    MeetingSession m;
    m.id = Uuid::random();
    m.title = std::move(title);
    m.createdAt = Date{kMeetingsDay + hour * 3600};
    m.status = status;
    return m;
}

// How often a signal was sent, and the rows of the last dataChanged.
struct Count {
    int count = 0;
    std::vector<int> rows;
};
template <class Object, class Signal>
Count* counting(Object* object, Signal signal, std::vector<std::unique_ptr<Count>>& keep) {
    keep.push_back(std::make_unique<Count>());
    Count* c = keep.back().get();
    QObject::connect(object, signal, [c] { ++c->count; });
    return c;
}
Count* countingRows(QAbstractItemModel* model, std::vector<std::unique_ptr<Count>>& keep) {
    keep.push_back(std::make_unique<Count>());
    Count* c = keep.back().get();
    QObject::connect(model, &QAbstractItemModel::dataChanged, [c](const QModelIndex& first) {
        ++c->count;
        c->rows.push_back(first.row());
    });
    return c;
}

// A morning of meetings in every state, stored in the order they were made.
std::vector<MeetingSession> sampleMeetings() {
    MeetingSession standup = meetingAt("Team standup", 9, MeetingStatus::ready);
    standup.durationSeconds = 912;
    standup.segments = {
        {Uuid::random(), MeetingSpeaker::you, "Morning everyone, quick round today.", 1.2, 4.0, {}},
        {Uuid::random(), MeetingSpeaker::others, "I finished the export fix.", 65.6, 68.0, {}}};
    standup.notes = MeetingNotes{"Standup",
                                 "Short round; the export fix is done.",
                                 {"Export fix merged", "Release on Friday"},
                                 {"Ship 2.3 on Friday"},
                                 {"Dana writes the release notes"}};
    standup.speakerNames = {{"others", "Dana"}};

    MeetingSession untitled = meetingAt("   ", 10, MeetingStatus::processing);
    untitled.durationSeconds = 3725;

    MeetingSession failed = meetingAt("Call with the printer vendor", 11, MeetingStatus::failed);
    failed.durationSeconds = 31;
    failed.errorMessage = "No speech was found in this recording.";

    MeetingSession live = meetingAt("", 12.5, MeetingStatus::recording);
    live.notes = MeetingNotes{" Design review ", "", {}, {}, {}};
    return {standup, untitled, failed, live};
}

void recordMeetingRequests(NotificationCenter& center, std::vector<Connection>& keep,
                           std::vector<Notification>& posted) {
    for (const char* name :
         {notifications::kTalvoraStartMeetingRecording, notifications::kTalvoraImportMeetingAudio})
        keep.push_back(center.observe(name, [&posted](const Notification& n) { posted.push_back(n); }));
}

class DashboardMeetingsModelTest : public ::testing::Test {
protected:
    DashboardMeetingsModelTest() { recordMeetingRequests(f_.app.notifications, observers_, posted_); }

    DashboardMeetingsModel::Dependencies deps() {
        DashboardMeetingsModel::Dependencies d{&f_.meetingStore,
                                               &f_.featureCoordinator,
                                               &f_.app.notifications,
                                               [this] { return f_.chosenMeetingAudio; },
                                               "Talvora Dev",
                                               "en-US",
                                               "UTC"};
        d.main = &f_.app.main;
        d.pasteboard = &f_.app.dictation.pasteboard;
        d.micPlayer = &f_.meetingMicPlayer;
        d.systemPlayer = &f_.meetingSystemPlayer;
        d.waveformQueue = &f_.meetingWaveforms;
        return d;
    }
    std::vector<std::string> postedNames() {
        f_.app.main.runPending();
        std::vector<std::string> names;
        for (const auto& n : posted_) names.push_back(n.name);
        return names;
    }

    testing::WindowServicesFixture f_;
    std::vector<Connection> observers_;
    std::vector<Notification> posted_;
    std::vector<std::unique_ptr<Count>> counts_;
};

TEST_F(DashboardMeetingsModelTest, RecordButtonPostsTheStartRequestExceptWhileProcessing) {
    DashboardMeetingsModel model(deps());
    Count* recordChanged = counting(&model, &DashboardMeetingsModel::recordChanged, counts_);
    EXPECT_EQ(model.recordLabel(), "Start recording");
    model.toggleRecording();

    f_.featureCoordinator.isMeetingRecording.set(true);
    EXPECT_EQ(model.recordLabel(), "Finish recording");
    EXPECT_TRUE(model.recordingDot());
    EXPECT_EQ(model.recordTooltip(), "Stop recording and transcribe this meeting");
    model.toggleRecording();

    f_.featureCoordinator.isMeetingRecording.set(false);
    f_.featureCoordinator.isProcessingMeeting.set(true);
    EXPECT_EQ(model.recordLabel(), "Transcribing\u2026");
    EXPECT_FALSE(model.recordEnabled());
    model.toggleRecording();
    EXPECT_EQ(recordChanged->count, 3);
    EXPECT_THAT(postedNames(), ElementsAre("talvoraStartMeetingRecording", "talvoraStartMeetingRecording"));
}

TEST_F(DashboardMeetingsModelTest, ImportPostsTheChosenFileAndNothingOnCancel) {
    DashboardMeetingsModel model(deps());
    model.importAudio();
    EXPECT_TRUE(postedNames().empty());

    // Processing does not stop an import.
    f_.featureCoordinator.isProcessingMeeting.set(true);
    f_.chosenMeetingAudio = std::filesystem::path("/home/sam/Recordings/call 1.m4a");
    model.importAudio();
    ASSERT_THAT(postedNames(), ElementsAre("talvoraImportMeetingAudio"));
    const auto* file = posted_[0].info<std::filesystem::path>("url");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(*file, "/home/sam/Recordings/call 1.m4a");
}

TEST_F(DashboardMeetingsModelTest, StoreChangesUpdateRowsInPlaceAndReorderOnlyWhenMeetingsChange) {
    for (const auto& m : sampleMeetings()) f_.meetingStore.upsert(m);
    DashboardMeetingsModel model(deps());
    auto* list = qobject_cast<MeetingListModel*>(model.meetings());
    ASSERT_EQ(list->rowCount(), 4);
    Count* reset = counting(list, &QAbstractItemModel::modelReset, counts_);
    Count* changed = countingRows(list, counts_);

    MeetingSession processing = *f_.meetingStore.session(f_.meetingStore.sessions()[1].id);
    processing.status = MeetingStatus::ready;
    processing.notes = MeetingNotes{"Budget", "Numbers agreed.", {}, {}, {}};
    f_.meetingStore.upsert(processing);
    EXPECT_EQ(reset->count, 0);
    ASSERT_EQ(changed->count, 1);
    const int row = changed->rows[0];
    EXPECT_EQ(row, 2);
    EXPECT_EQ(list->data(list->index(row), MeetingListModel::TitleRole), "Budget");
    EXPECT_EQ(list->data(list->index(row), MeetingListModel::StatusTextRole), "Ready");
    EXPECT_EQ(list->data(list->index(row), MeetingListModel::SnippetRole), "Numbers agreed.");

    f_.meetingStore.upsert(meetingAt("Newest", 20, MeetingStatus::recording));
    EXPECT_EQ(reset->count, 1);
    EXPECT_EQ(list->data(list->index(0), MeetingListModel::TitleRole), "Newest");
    EXPECT_EQ(model.count(), 5);
}

TEST_F(DashboardMeetingsModelTest, AnOpenedMeetingGetsItsScreenAndLeavingItStoresItsEdits) {
    const std::vector<MeetingSession> samples = sampleMeetings();
    for (const auto& m : samples) f_.meetingStore.upsert(m);
    DashboardMeetingsModel model(deps());
    Count* openedChanged = counting(&model, &DashboardMeetingsModel::openedChanged, counts_);
    model.open("not an id");
    model.open(QString::fromStdString(Uuid::random().string()));
    EXPECT_EQ(model.detail(), nullptr);
    EXPECT_EQ(openedChanged->count, 0);

    // Each way of leaving stores an edit made a moment before.
    const std::vector<std::pair<const char*, std::function<void()>>> leaving = {
        {"back", [&] { model.back(); }},
        {"another page", [&] { model.disappeared(); }},
        {"the page again", [&] { model.appeared(); }},
        {"another meeting", [&] { model.open(QString::fromStdString(samples[2].id.string())); }},
    };
    for (const auto& [how, leave] : leaving) {
        SCOPED_TRACE(how);
        model.open(QString::fromStdString(samples[0].id.string()));
        MeetingDetailViewModel* screen = model.openedDetail();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->title(), "Team standup");
        EXPECT_EQ(screen->dateLine(), "Mar 14, 9:00 AM • 15:12");
        screen->notesEdited(QString::fromStdString(std::string("Left by ") + how));
        f_.app.main.advance(0.1);
        leave();
        EXPECT_NE(model.openedDetail(), screen);
        EXPECT_EQ(f_.meetingStore.session(samples[0].id)->editedNotesMarkdown, std::string("Left by ") + how);
    }
    model.back();
    EXPECT_EQ(model.detail(), nullptr);

    // A meeting deleted while open leaves its screen saying so.
    model.open(QString::fromStdString(samples[2].id.string()));
    f_.meetingStore.deleteSession(samples[2].id);
    ASSERT_NE(model.openedDetail(), nullptr);
    EXPECT_FALSE(model.openedDetail()->available());
    EXPECT_EQ(model.count(), 3);
}

// ---- The page in a window ----

class DashboardMeetingsViewTest : public DashboardMeetingsModelTest {
protected:
    std::vector<std::string> shownTitles(DashboardPage& page) {
        std::vector<std::string> titles;
        for (QQuickItem* title : page.all("meetingTitle"))
            if (DashboardPage::shown(title))
                titles.push_back(title->property("text").toString().toStdString());
        return titles;
    }
};

TEST_F(DashboardMeetingsViewTest, AnEmptyStoreShowsTheEmptyStateAndNoRows) {
    DashboardPage page(f_.services(), "DashboardMeetingsView.qml");
    QQuickItem* empty = page.item("meetingsEmptyState");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(DashboardPage::shown(empty));
    EXPECT_NE(page.withText("No meetings yet"), nullptr);
    EXPECT_NE(
        page.withText("Start a recording or import an audio file. Talvora Dev transcribes it, labels who "
                      "spoke, and writes notes \u2014 all on this computer."),
        nullptr);
    EXPECT_TRUE(page.all("meetingRow").empty());
    EXPECT_FALSE(DashboardPage::shown(page.item("meetingsStoreProblem")));
    page.picture("dashboard-meetings-empty.png");
}

TEST_F(DashboardMeetingsViewTest, MeetingsListNewestFirstWithTheirChipsAndFollowTheStore) {
    for (const auto& m : sampleMeetings()) f_.meetingStore.upsert(m);
    DashboardPage page(f_.services(), "DashboardMeetingsView.qml");
    EXPECT_FALSE(DashboardPage::shown(page.item("meetingsEmptyState")));
    EXPECT_THAT(shownTitles(page), ElementsAre("Design review", "Call with the printer vendor",
                                               "Untitled meeting", "Team standup"));
    std::vector<std::string> chips;
    for (QQuickItem* chip : page.all("meetingStatusText"))
        chips.push_back(chip->property("text").toString().toStdString());
    EXPECT_THAT(chips, ElementsAre("Recording", "Failed", "Processing", "Ready"));
    page.picture("dashboard-meetings-list.png");

    // A meeting that finishes processing changes in place.
    MeetingSession done = *f_.meetingStore.session(f_.meetingStore.sessions()[1].id);
    done.status = MeetingStatus::ready;
    done.title = "Budget";
    f_.meetingStore.upsert(done);
    page.settle();
    EXPECT_THAT(shownTitles(page),
                ElementsAre("Design review", "Call with the printer vendor", "Budget", "Team standup"));
}

TEST_F(DashboardMeetingsViewTest, HeaderButtonsPostTheirRequests) {
    DashboardPage page(f_.services(), "DashboardMeetingsView.qml");
    QQuickItem* record = page.item("meetingsRecordButton");
    page.click(record);
    f_.chosenMeetingAudio = std::filesystem::path("/tmp/interview.wav");
    page.click(page.item("meetingsImportButton"));
    EXPECT_EQ(f_.meetingAudioRequests, 1);
    EXPECT_THAT(postedNames(), ElementsAre("talvoraStartMeetingRecording", "talvoraImportMeetingAudio"));

    f_.featureCoordinator.isMeetingRecording.set(true);
    page.settle();
    EXPECT_EQ(record->property("text").toString(), "Finish recording");
    EXPECT_TRUE(DashboardPage::shown(page.item("meetingsRecordingDot")));
    page.picture("dashboard-meetings-recording.png");

    f_.featureCoordinator.isMeetingRecording.set(false);
    f_.featureCoordinator.isProcessingMeeting.set(true);
    page.settle();
    EXPECT_EQ(record->property("text").toString(), "Transcribing\u2026");
    EXPECT_FALSE(record->isEnabled());
    EXPECT_TRUE(page.item("meetingsImportButton")->isEnabled());
}

TEST_F(DashboardMeetingsViewTest, ARowOpensTheMeetingAndBackOrEscapeReturnsToTheList) {
    for (const auto& m : sampleMeetings()) f_.meetingStore.upsert(m);
    DashboardPage page(f_.services(), "DashboardMeetingsView.qml");
    std::vector<QQuickItem*> rows = page.all("meetingRow");
    ASSERT_EQ(rows.size(), 4u);
    page.click(rows[3]);
    QQuickItem* detail = page.item("meetingDetail");
    ASSERT_TRUE(DashboardPage::shown(detail));
    EXPECT_FALSE(DashboardPage::shown(page.item("meetingsList")));
    EXPECT_EQ(page.item("meetingDetailTitle")->property("text").toString(), "Team standup");
    EXPECT_TRUE(DashboardPage::shown(page.item("meetingNotesEditor")));
    page.picture("dashboard-meetings-opened.png");

    page.pressKey(Qt::Key_Escape);
    EXPECT_TRUE(DashboardPage::shown(page.item("meetingsList")));
    EXPECT_EQ(page.item("meetingDetail"), nullptr);

    // Keyboard: into the list, down to the failed call, open it, and back with the button.
    page.item("meetingsList")->forceActiveFocus();
    page.pressKey(Qt::Key_Down);
    page.pressKey(Qt::Key_Return);
    ASSERT_TRUE(DashboardPage::shown(page.item("meetingDetail")));
    EXPECT_EQ(page.item("meetingNotesPlaceholderMessage")->property("text").toString(),
              "No speech was found in this recording.");
    page.click(page.item("meetingBackButton"));
    EXPECT_TRUE(DashboardPage::shown(page.item("meetingsList")));

    // A meeting deleted while open says so; Return goes back to the list.
    page.click(page.all("meetingRow")[0]);
    ASSERT_TRUE(DashboardPage::shown(page.item("meetingDetail")));
    f_.meetingStore.deleteSession(f_.meetingStore.sessions()[3].id);
    page.settle();
    EXPECT_TRUE(DashboardPage::shown(page.item("meetingUnavailable")));
    page.pressKey(Qt::Key_Return);
    EXPECT_TRUE(DashboardPage::shown(page.item("meetingsList")));
    EXPECT_EQ(shownTitles(page).size(), 3u);
}

TEST_F(DashboardMeetingsViewTest, ThousandsOfMeetingsBuildOnlyTheRowsInView) {
    std::vector<MeetingSession> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back(meetingAt("Meeting " + std::to_string(i), i * 0.5, MeetingStatus::ready));
    testing::TempDir data;
    std::filesystem::create_directories(data.path() / "Meetings");
    testing::writeFile(data.path() / "Meetings" / "index.json", MeetingStore::encodeIndex(many).value());
    MeetingStore store(data.path());
    WindowServices services = f_.services();
    services.meetingStore = &store;
    DashboardPage page(services, "DashboardMeetingsView.qml");
    EXPECT_EQ(shownTitles(page).front(), "Meeting 2999");
    EXPECT_LT(page.all("meetingRow").size(), 40u);
}

TEST_F(DashboardMeetingsViewTest, ADamagedStoreIsReportedOnThePage) {
    std::filesystem::create_directories(f_.meetingsData.path() / "Meetings");
    testing::writeFile(f_.meetingsData.path() / "Meetings" / "index.json", "[{\"id\": 3}]");
    testing::LogCapture logs;
    MeetingStore damaged(f_.meetingsData.path());
    WindowServices services = f_.services();
    services.meetingStore = &damaged;
    DashboardPage page(services, "DashboardMeetingsView.qml");
    QQuickItem* problem = page.item("meetingsStoreProblem");
    ASSERT_TRUE(DashboardPage::shown(problem));
    EXPECT_THAT(problem->property("text").toString().toStdString(),
                ::testing::HasSubstr("a copy of the list was kept as"));
    page.picture("dashboard-meetings-damaged.png");
}

} // namespace
} // namespace talvora
