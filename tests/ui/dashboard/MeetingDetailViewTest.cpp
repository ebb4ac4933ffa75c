#include "ui/dashboard/DashboardMeetingsModel.h"
#include "ui/dashboard/MeetingDetailViewModel.h"

#include "Meetings/MeetingStore.h"
#include "support/qt/QtTestSupport.h"
#include "ui/dashboard/DashboardPageTestSupport.h"
#include "ui/support/ScreenReader.h"
#include "ui/support/WindowServicesFixture.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QQuickItem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::DashboardPage;

// 2025-03-14 09:26:00 UTC
constexpr double kProductSyncTime = 1741944360;

MeetingSession productSync() {
    MeetingSession m;
    m.id = Uuid::random();
    m.title = "Weekly product sync";
    m.createdAt = Date{kProductSyncTime};
    m.durationSeconds = 2712;
    m.status = MeetingStatus::ready;
    m.segments = {{Uuid::random(),
                   MeetingSpeaker::you,
                   "Morning everyone, let's start with the export work.",
                   1.2,
                   4.0,
                   {}},
                  {Uuid::random(),
                   MeetingSpeaker::others,
                   "The export fix is merged and the installer is next.",
                   65.6,
                   68.0,
                   {}},
                  {Uuid::random(), MeetingSpeaker::you, "Then we ship on Friday.", 92.0, 94.0, {}}};
    m.notes = MeetingNotes{"Product sync",
                           "The export fix is merged; the release goes out on Friday.",
                           {"Export keeps the old file names", "Reviews move to Thursdays"},
                           {"Ship 2.3 on Friday"},
                           {"Dana writes the release notes", "Sam checks the installer on older systems"}};
    m.speakerNames = {{"others", "Dana"}};
    return m;
}

class MeetingDetailViewTest : public ::testing::Test {
protected:
    // The meetings page with that meeting opened (stored first unless `store` is false).
    void openPage(const MeetingSession& m, bool store = true) {
        if (store) f_.meetingStore.upsert(m);
        page_ = std::make_unique<DashboardPage>(f_.services(), "DashboardMeetingsView.qml", QSize(860, 680));
        meetings()->open(QString::fromStdString(m.id.string()));
        page_->settle();
    }
    DashboardMeetingsModel* meetings() {
        return qobject_cast<DashboardMeetingsModel*>(page_->model("dashboardMeetings"));
    }
    MeetingDetailViewModel* screen() { return meetings()->openedDetail(); }
    DashboardPage& page() { return *page_; }
    QQuickItem* item(const char* name) { return page_->item(name); }
    bool shown(const char* name) { return DashboardPage::shown(item(name)); }
    QString text(const char* name) { return item(name)->property("text").toString(); }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(&page_->view(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(&page_->view(), &release);
    }
    void type(const QString& text) {
        for (QChar c : text) {
            int code = c.unicode();
            if (c.isLetter()) code = Qt::Key_A + (c.toUpper().unicode() - u'A');
            key(code, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
        }
        page_->settle();
    }
    QQuickItem* toolbarButton(const QString& help) {
        QQuickItem* row = item("notesToolbarButtons");
        for (QQuickItem* button : row->childItems())
            if (button->property("help").toString() == help) return button;
        return nullptr;
    }

    void TearDown() override {
        page_.reset();
        EXPECT_THAT(warnings_.take(), ::testing::IsEmpty()) << "the screen prints no warnings";
    }

    testing::QtWarnings warnings_;
    testing::WindowServicesFixture f_;
    std::unique_ptr<DashboardPage> page_;
};

TEST_F(MeetingDetailViewTest, TheNotesTabShowsTheHeaderAndTheEditor) {
    openPage(productSync());
    ASSERT_TRUE(shown("meetingDetail"));
    EXPECT_EQ(text("meetingDetailTitle"), "Weekly product sync");
    EXPECT_EQ(text("meetingDateLine"), "Mar 14, 9:26 AM \u2022 45:12");
    EXPECT_EQ(text("meetingDetailStatusText"), "Ready");
    EXPECT_TRUE(item("meetingRegenerateButton")->isEnabled());
    EXPECT_EQ(item("meetingRegenerateButton")->property("text").toString(), "Regenerate");
    EXPECT_EQ(text("meetingCopyButton"), "Copy");
    EXPECT_TRUE(shown("meetingNotesEditor"));
    EXPECT_FALSE(shown("meetingNotesPlaceholder"));
    EXPECT_FALSE(shown("meetingRegenerateError"));
    EXPECT_FALSE(shown("meetingTranscriptContent"));
    page().picture("meeting-detail-notes.png");

    page().click(item("meetingTranscriptTab"));
    EXPECT_TRUE(shown("meetingTranscriptContent"));
    EXPECT_FALSE(shown("meetingNotesContent"));
    page().picture("meeting-detail-transcript.png");
}

// A screen reader hears the two tabs as page tabs, the one shown checked: after a click on the other, a
// second click on the shown one, Space, and a tab chosen from the model.
TEST_F(MeetingDetailViewTest, ScreenReadersHearTheTabsAsPageTabsWithTheShownOneChecked) {
    using ::testing::ElementsAre;
    testing::ScreenReader reader;
    openPage(productSync());
    const auto checked = [&] {
        return reader.checked({item("meetingNotesTab"), item("meetingTranscriptTab")}, QAccessible::PageTab);
    };
    EXPECT_THAT(checked(), ElementsAre("AI Notes"));
    page().click(item("meetingTranscriptTab"));
    EXPECT_THAT(checked(), ElementsAre("Full Transcript"));
    page().click(item("meetingTranscriptTab"));
    EXPECT_THAT(checked(), ElementsAre("Full Transcript"));
    EXPECT_TRUE(shown("meetingTranscriptContent"));
    item("meetingNotesTab")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    page().settle();
    EXPECT_THAT(checked(), ElementsAre("AI Notes"));
    EXPECT_TRUE(shown("meetingNotesContent"));
    EXPECT_TRUE(item("meetingNotesTab")->hasActiveFocus());
    screen()->selectTab(1);
    page().settle();
    EXPECT_THAT(checked(), ElementsAre("Full Transcript"));

    // Chosen through the accessibility action as well, the way a screen reader or a switch device does.
    const struct {
        const char* objectName;
        const char* heard;
        const char* content;
    } tabs[] = {{"meetingNotesTab", "AI Notes", "meetingNotesContent"},
                {"meetingTranscriptTab", "Full Transcript", "meetingTranscriptContent"}};
    for (const auto& tab : tabs) {
        SCOPED_TRACE(tab.objectName);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item(tab.objectName));
        ASSERT_TRUE(face && face->actionInterface());
        EXPECT_TRUE(
            face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
            << face->actionInterface()->actionNames().join(u',').toStdString();
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        page().settle();
        EXPECT_THAT(checked(), ElementsAre(tab.heard));
        EXPECT_TRUE(shown(tab.content));
    }
}

TEST_F(MeetingDetailViewTest, TheNotesPlaceholderSaysWhyThereAreNoNotes) {
    struct Case {
        const char* picture;
        MeetingStatus status;
        std::optional<std::string> error;
        bool segments;
        const char* title;
        const char* message;
        bool generate;
    };
    const std::vector<Case> cases = {
        {"meeting-detail-generating.png", MeetingStatus::processing, std::nullopt, true,
         "Generating notes\u2026", "The on-device model is writing your meeting notes.", false},
        {"meeting-detail-failed.png", MeetingStatus::failed, "No speech was found in this recording.", false,
         "No notes for this meeting", "No speech was found in this recording.", false},
        {"meeting-detail-no-notes.png", MeetingStatus::failed, "The notes took too long to write.", true,
         "No notes for this meeting", "The notes took too long to write.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        MeetingSession m = productSync();
        m.notes.reset();
        m.status = c.status;
        m.errorMessage = c.error;
        if (!c.segments) m.segments.clear();
        openPage(m);
        ASSERT_TRUE(shown("meetingNotesPlaceholder"));
        EXPECT_FALSE(shown("meetingNotesEditor"));
        EXPECT_EQ(text("meetingNotesPlaceholderTitle"), c.title);
        EXPECT_EQ(text("meetingNotesPlaceholderMessage"), c.message);
        EXPECT_EQ(shown("meetingGenerateNotes"), c.generate);
        EXPECT_EQ(item("meetingRegenerateButton")->isEnabled(), c.segments);
        // The model never wrote notes here: nothing to generate again.
        EXPECT_EQ(item("meetingRegenerateButton")->property("text").toString(), "Generate notes");
        page().picture(c.picture);
    }
}

TEST_F(MeetingDetailViewTest, AMissingMeetingOffersTheWayBack) {
    MeetingSession m = productSync();
    openPage(m);
    f_.meetingStore.deleteSession(m.id);
    page().settle();
    ASSERT_TRUE(shown("meetingUnavailable"));
    EXPECT_FALSE(shown("meetingDetailTitle"));
    EXPECT_EQ(text("meetingUnavailableText"), "This meeting is no longer available.");
    page().picture("meeting-detail-unavailable.png");
    page().click(item("meetingBackToMeetings"));
    EXPECT_TRUE(shown("meetingsList"));
    EXPECT_EQ(meetings()->detail(), nullptr);
}

TEST_F(MeetingDetailViewTest, RenamingInTheHeaderStoresTheTitleOnce) {
    MeetingSession m = productSync();
    openPage(m);
    page().view().requestActivate();
    page().click(item("meetingDetailTitle"));
    ASSERT_TRUE(shown("meetingTitleField"));
    testing::processEventsUntil([&] { return item("meetingTitleField")->hasActiveFocus(); });
    EXPECT_EQ(text("meetingTitleField"), "Weekly product sync");
    key(Qt::Key_A, Qt::ControlModifier);
    type("Budget");
    key(Qt::Key_Return);
    page().settle();
    EXPECT_FALSE(shown("meetingTitleField"));
    EXPECT_EQ(f_.meetingStore.session(m.id)->title, "Budget");
    EXPECT_EQ(text("meetingDetailTitle"), "Budget");
}

TEST_F(MeetingDetailViewTest, CopyConfirmsAndSaysWhenThereIsNothingToCopy) {
    MeetingSession m = productSync();
    m.segments.clear();
    openPage(m);
    page().click(item("meetingCopyButton"));
    EXPECT_EQ(text("meetingCopyButton"), "Copied");
    EXPECT_THAT(f_.app.dictation.pasteboard.plainText().value_or(""),
                ::testing::StartsWith("# Weekly product sync\n\n## Summary\n"));
    f_.app.main.advance(1.2);
    page().settle();
    EXPECT_EQ(text("meetingCopyButton"), "Copy");

    const int writes = f_.app.dictation.pasteboard.writes;
    page().click(item("meetingTranscriptTab"));
    page().click(item("meetingCopyButton"));
    EXPECT_EQ(text("meetingCopyButton"), "Nothing to copy");
    EXPECT_EQ(f_.app.dictation.pasteboard.writes, writes);
    page().picture("meeting-detail-nothing-to-copy.png");
}

TEST_F(MeetingDetailViewTest, DeletingFromTheMoreMenuAsksFirst) {
    MeetingSession m = productSync();
    openPage(m);
    page().click(item("meetingMoreButton"));
    page().click(item("meetingDeleteItem"));
    ASSERT_TRUE(screen()->confirmingDelete());
    page().settle();
    EXPECT_NE(page().withText("Delete this meeting? This removes its transcript, notes, and audio from this "
                              "computer."),
              nullptr);
    page().windowPicture("meeting-detail-delete.png");

    // Escape cancels; the second time the button deletes.
    key(Qt::Key_Escape);
    page().settle();
    EXPECT_FALSE(screen()->confirmingDelete());
    EXPECT_TRUE(f_.meetingStore.session(m.id));

    page().click(item("meetingMoreButton"));
    page().click(item("meetingDeleteItem"));
    page().click(item("confirmButton"));
    EXPECT_FALSE(f_.meetingStore.session(m.id));
    EXPECT_TRUE(shown("meetingsList"));
}

TEST_F(MeetingDetailViewTest, RegeneratingEditedNotesAsksAndAFailureShowsUnderTheHeader) {
    MeetingSession m = productSync();
    m.editedNotesMarkdown = "My own notes";
    openPage(m);
    page().click(item("meetingRegenerateButton"));
    ASSERT_TRUE(screen()->confirmingRegenerate());
    EXPECT_NE(page().withText("Regenerate notes?"), nullptr);
    EXPECT_NE(page().withText("Your edits to these notes will be replaced by new notes from the transcript."),
              nullptr);
    page().windowPicture("meeting-detail-regenerate-confirm.png");

    // This application has no notes writer here: confirming fails, and says so.
    page().click(item("confirmButton"));
    ASSERT_TRUE(shown("meetingRegenerateError"));
    EXPECT_THAT(text("meetingRegenerateErrorText").toStdString(),
                ::testing::StartsWith("Couldn't regenerate notes. "));
    EXPECT_EQ(f_.meetingStore.session(m.id)->editedNotesMarkdown, "My own notes");
    page().picture("meeting-detail-regenerate-failed.png");
    page().click(item("meetingDismissError"));
    EXPECT_FALSE(shown("meetingRegenerateError"));
}

// Real keys and clicks: typing in the notes, bold from the toolbar, back at once, and the meeting opened
// again shows what is stored on disk.
TEST_F(MeetingDetailViewTest, NotesTypedJustBeforeLeavingAreOnDisk) {
    MeetingSession m = productSync();
    m.notes.reset();
    m.editedNotesMarkdown = "";
    openPage(m);
    page().view().requestActivate();
    testing::processEventsUntil([&] { return page().view().isActive(); }, std::chrono::seconds(2));
    QQuickItem* area = item("notesTextArea");
    ASSERT_NE(area, nullptr);
    page().click(area);
    ASSERT_TRUE(area->hasActiveFocus());
    type("Hello ");
    QQuickItem* bold = toolbarButton("Bold");
    ASSERT_NE(bold, nullptr);
    page().click(bold);
    type("world");
    // Back before the pause that saves: leaving stores it.
    page().click(item("meetingBackButton"));
    ASSERT_TRUE(shown("meetingsList"));

    MeetingStore reread(f_.meetingsData.path());
    ASSERT_TRUE(reread.session(m.id));
    EXPECT_EQ(reread.session(m.id)->editedNotesMarkdown, "Hello **world**");

    page().click(page().all("meetingRow")[0]);
    ASSERT_TRUE(shown("meetingNotesEditor"));
    EXPECT_EQ(screen()->draftMarkdown(), "Hello **world**");
    QQuickItem* reopened = item("notesTextArea");
    QString shownText;
    QMetaObject::invokeMethod(reopened, "getText", Q_RETURN_ARG(QString, shownText), Q_ARG(int, 0),
                              Q_ARG(int, reopened->property("length").toInt()));
    EXPECT_EQ(shownText, "Hello world");
    page().picture("meeting-detail-typed.png");
}

TEST_F(MeetingDetailViewTest, ClosingTheWindowStoresTheLastEdit) {
    MeetingSession m = productSync();
    openPage(m);
    screen()->notesEdited(QStringLiteral("Typed as the window closed"));
    page().view().hide();
    page().settle();
    EXPECT_EQ(meetings()->detail(), nullptr);
    EXPECT_EQ(f_.meetingStore.session(m.id)->editedNotesMarkdown, "Typed as the window closed");
}

} // namespace
} // namespace talvora
