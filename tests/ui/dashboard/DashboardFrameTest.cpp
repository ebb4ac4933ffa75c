#include "app/AppNotifications.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"
#include "ui/dashboard/DashboardFrameModel.h"
#include "ui/dashboard/DashboardPasteboard.h"
#include "ui/dashboard/DashboardTab.h"

#include "support/qt/FrameCounter.h"
#include "support/qt/QtTestSupport.h"
#include "support/qt/ViewPictures.h"
#include "ui/support/WindowServicesFixture.h"

#include <gtest/gtest.h>

#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::processEventsUntil;

TEST(DashboardTabTest, PagesInSidebarOrderWithTheirTitlesAndSymbols) {
    struct Row {
        DashboardTab tab;
        const char* id;
        const char* title;
        const char* icon;
    };
    const std::vector<Row> rows{
        {DashboardTab::Home, "home", "Dictation", "waveform"},
        {DashboardTab::Dictionary, "dictionary", "Dictionary", "text.book.closed"},
        {DashboardTab::Snippets, "snippets", "Snippets", "scissors"},
        {DashboardTab::Meetings, "meetings", "Meetings", "calendar"},
        {DashboardTab::Transforms, "transforms", "Transforms", "wand.and.stars"},
        {DashboardTab::Styles, "styles", "Styles", "textformat"},
    };
    ASSERT_EQ(kDashboardTabs.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(kDashboardTabs[i].tab, rows[i].tab);
        EXPECT_EQ(info(rows[i].tab).id, rows[i].id);
        EXPECT_EQ(info(rows[i].tab).title, rows[i].title);
        EXPECT_EQ(info(rows[i].tab).icon, rows[i].icon);
        EXPECT_EQ(dashboardTabFromRaw(rows[i].id), rows[i].tab);
    }
    for (const char* raw : {"", "Home", "settings", "home "}) EXPECT_FALSE(dashboardTabFromRaw(raw)) << raw;
    EXPECT_EQ(shownDashboardTab(std::nullopt), DashboardTab::Home);
}

TEST(DashboardPasteboardTest, CopiesExactlyThePlainTextAndLeavesTheClipboardAloneForNothing) {
    FakePasteboard pasteboard;
    dashboardCopyToPasteboard(pasteboard, "before");
    EXPECT_EQ(pasteboard.plainText(), "before");
    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{std::string(pasteboardtype::kPlainText)});

    const auto changes = pasteboard.changes;
    dashboardCopyToPasteboard(pasteboard, "");
    EXPECT_EQ(pasteboard.plainText(), "before");
    EXPECT_EQ(pasteboard.changes, changes);

    dashboardCopyToPasteboard(pasteboard, "Héllo\nworld");
    EXPECT_EQ(pasteboard.plainText(), "Héllo\nworld");
    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{std::string(pasteboardtype::kPlainText)});
}

class DashboardFrameModelTest : public ::testing::Test {
protected:
    testing::WindowServicesFixture fixture_;
    QWindow window_;
    std::vector<std::string> posted_;
    std::vector<Connection> observers_;

    void SetUp() override {
        for (const char* name : {notifications::kShowSettings, notifications::kShowSetup})
            observers_.push_back(fixture_.app.notifications.observe(
                name, [this, name](const Notification&) { posted_.push_back(name); }));
    }
    std::unique_ptr<DashboardFrameModel> make(std::function<bool(const QUrl&)> hasView = [](const QUrl&) {
        return true;
    }) {
        return std::make_unique<DashboardFrameModel>(&fixture_.app.notifications, &window_, nullptr,
                                                     std::move(hasView));
    }
};

TEST_F(DashboardFrameModelTest, StartsOnHomeAndAClearedSelectionStillShowsHome) {
    auto frame = make();
    EXPECT_EQ(frame->selectedTab(), "home");
    EXPECT_EQ(window_.title(), "Dictation");

    frame->select("meetings");
    EXPECT_EQ(frame->selectedTab(), "meetings");
    EXPECT_EQ(frame->currentTitle(), "Meetings");
    EXPECT_EQ(window_.title(), "Meetings");
    EXPECT_EQ(frame->currentSource(), QUrl("qrc:/ui/dashboard/DashboardMeetingsView.qml"));

    frame->select("");
    EXPECT_EQ(frame->selectedTab(), "");
    EXPECT_EQ(frame->currentTitle(), "Dictation");
    EXPECT_EQ(window_.title(), "Dictation");
    EXPECT_EQ(frame->currentSource(), QUrl("qrc:/ui/dashboard/DashboardHomeView.qml"));
}

TEST_F(DashboardFrameModelTest, UnknownPagesAndMovesPastEitherEndChangeNothing) {
    auto frame = make();
    int changes = 0;
    QObject::connect(frame.get(), &DashboardFrameModel::currentChanged, [&] { ++changes; });
    frame->select("settings");
    frame->select("home");
    frame->selectAdjacent(-1);
    EXPECT_EQ(frame->selectedTab(), "home");
    EXPECT_EQ(changes, 0);

    const std::vector<QString> downward{"dictionary", "snippets", "meetings",
                                        "transforms", "styles",   "styles"};
    for (const QString& expected : downward) {
        frame->selectAdjacent(1);
        EXPECT_EQ(frame->selectedTab(), expected);
    }
    EXPECT_EQ(changes, 5);
    // From no selection the arrows move from the home page it shows.
    frame->select("");
    frame->selectAdjacent(1);
    EXPECT_EQ(frame->selectedTab(), "dictionary");
}

TEST_F(DashboardFrameModelTest, APageWithoutAViewHasNoSource) {
    auto frame = make([](const QUrl& url) { return !url.path().contains("Transforms"); });
    EXPECT_FALSE(frame->currentSource().isEmpty());
    frame->select("transforms");
    EXPECT_TRUE(frame->currentSource().isEmpty());
    EXPECT_EQ(frame->currentTitle(), "Transforms");
}

TEST_F(DashboardFrameModelTest, ActionRowsAskTheApplicationOncePerClickAndKeepThePage) {
    auto frame = make();
    frame->select("snippets");
    frame->showSetup();
    frame->showSettings();
    frame->showSetup();
    fixture_.app.main.runPending();
    EXPECT_EQ(posted_, (std::vector<std::string>{notifications::kShowSetup, notifications::kShowSettings,
                                                 notifications::kShowSetup}));
    EXPECT_EQ(frame->selectedTab(), "snippets");
}

// The dashboard window as the application opens it.
class DashboardViewTest : public DashboardFrameModelTest {
protected:
    ~DashboardViewTest() override {
        if (window_) window_->close();
    }
    QQuickView* open() {
        shell_ = std::make_unique<QtApplicationShell>(
            makeWindowContentProvider("Talvora Dev", fixture_.services()));
        WindowRequest request;
        request.content = WindowContent::Dashboard;
        request.title = "Talvora Dev";
        request.contentWidth = 960;
        request.contentHeight = 620;
        request.minimumWidth = 860;
        request.minimumHeight = 560;
        request.resizable = true;
        window_ = shell_->makeWindow(request);
        view_ = static_cast<QtWindow&>(*window_).view();
        EXPECT_EQ(view_->status(), QQuickView::Ready);
        EXPECT_TRUE(view_->errors().isEmpty()) << view_->errors().value(0).toString().toStdString();
        testing::FrameCounter drawn(*view_);
        view_->show();
        // Laid out and drawn once, so the rows sit where the events go.
        EXPECT_TRUE(processEventsUntil([&] { return view_->isExposed() && drawn.frames() > 0; }));
        return view_;
    }
    static QQuickItem* find(QQuickItem* root, const QString& name) {
        if (!root) return nullptr;
        if (root->objectName() == name && root->isVisible()) return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = find(child, name)) return found;
        return nullptr;
    }
    QQuickItem* item(const QString& name) { return find(view_->contentItem(), name); }
    DashboardFrameModel* frame() {
        return qobject_cast<DashboardFrameModel*>(
            view_->rootContext()->contextProperty("dashboardFrame").value<QObject*>());
    }
    void sendMouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view_->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &event);
    }
    QPointF centreOf(QQuickItem* target) {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        const QPointF at = centreOf(target);
        sendMouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
    }
    void pressKey(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &release);
        QCoreApplication::processEvents();
    }
    std::unique_ptr<QtApplicationShell> shell_;
    std::shared_ptr<Window> window_;
    QQuickView* view_ = nullptr;
};

TEST_F(DashboardViewTest, ClickingThroughTheSidebarShowsEachPageAndTitlesTheWindow) {
    open();
    EXPECT_EQ(view_->title(), "Dictation");
    ASSERT_NE(item("dashboardBrand"), nullptr);
    testing::saveViewPicture(*view_, "dashboard-frame-home.png");

    QObject* pageLoader = item("dashboardPage");
    ASSERT_NE(pageLoader, nullptr);
    for (const auto& tab : kDashboardTabs) {
        const QString id = QString::fromUtf8(tab.id.data(), static_cast<qsizetype>(tab.id.size()));
        SCOPED_TRACE(id.toStdString());
        click(item("dashboardTab_" + id));
        EXPECT_EQ(frame()->selectedTab(), id);
        EXPECT_EQ(view_->title().toStdString(), tab.title);
        // Either the page's own view or, for a page this build does not have, the placeholder.
        const bool hasPage = pageLoader->property("active").toBool();
        EXPECT_EQ(hasPage, item("dashboardPlaceholder") == nullptr);
        if (hasPage) {
            EXPECT_EQ(pageLoader->property("source").toUrl(), DashboardFrameModel::viewUrl(tab.tab));
        }
    }
    testing::saveViewPicture(*view_, "dashboard-frame-styles.png");
}

TEST_F(DashboardViewTest, ThePageIsBuiltAfreshEachTimeItsTabIsChosenAgain) {
    open();
    QObject* pageLoader = item("dashboardPage");
    ASSERT_NE(pageLoader, nullptr);
    click(item("dashboardTab_meetings"));
    if (!pageLoader->property("active").toBool()) GTEST_SKIP() << "this build has no meetings page";
    QPointer<QObject> first = pageLoader->property("item").value<QObject*>();
    ASSERT_TRUE(first);
    click(item("dashboardTab_home"));
    click(item("dashboardTab_meetings"));
    processEventsUntil([&] { return first.isNull(); });
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(pageLoader->property("item").value<QObject*>(), nullptr);
}

TEST_F(DashboardViewTest, FooterRowsAskForSettingsAndSetupWithoutLeavingThePage) {
    open();
    click(item("dashboardTab_dictionary"));
    click(item("dashboardShowSetup"));
    click(item("dashboardShowSettings"));
    fixture_.app.main.runPending();
    EXPECT_EQ(posted_, (std::vector<std::string>{notifications::kShowSetup, notifications::kShowSettings}));
    EXPECT_EQ(frame()->selectedTab(), "dictionary");
}

TEST_F(DashboardViewTest, HoveringAFooterRowFillsThatRowOnly) {
    open();
    QQuickItem* settings = item("dashboardShowSettings");
    QQuickItem* setup = item("dashboardShowSetup");
    ASSERT_TRUE(settings && setup);
    const QPointF at = centreOf(settings);
    QMouseEvent move(QEvent::MouseMove, at, view_->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(view_, &move);
    processEventsUntil([&] { return settings->property("hovered").toBool(); });
    EXPECT_TRUE(settings->property("hovered").toBool());
    EXPECT_FALSE(setup->property("hovered").toBool());
    testing::saveViewPicture(*view_, "dashboard-frame-hover.png");

    const QPointF away = centreOf(item("dashboardTab_home"));
    QMouseEvent leave(QEvent::MouseMove, away, view_->mapToGlobal(away), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(view_, &leave);
    QCoreApplication::processEvents();
    EXPECT_FALSE(settings->property("hovered").toBool());
}

TEST_F(DashboardViewTest, TheArrowKeysMoveThroughThePages) {
    open();
    QQuickItem* sidebar = item("dashboardSidebar");
    ASSERT_NE(sidebar, nullptr);
    sidebar->forceActiveFocus();
    pressKey(Qt::Key_Down);
    pressKey(Qt::Key_Down);
    EXPECT_EQ(frame()->selectedTab(), "snippets");
    pressKey(Qt::Key_Up);
    EXPECT_EQ(frame()->selectedTab(), "dictionary");
    EXPECT_EQ(view_->title(), "Dictionary");
}

} // namespace
} // namespace talvora
