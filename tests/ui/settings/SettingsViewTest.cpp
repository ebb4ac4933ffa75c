#include "app/AppState.h"
#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"
#include "ui/settings/GeneralSettingsModel.h"

#include "support/qt/FrameCounter.h"
#include "support/qt/QtTestSupport.h"
#include "support/qt/ViewPictures.h"
#include "ui/settings/SettingsFrameModel.h"
#include "ui/settings/SettingsPageTestSupport.h"
#include "ui/support/WindowServicesFixture.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>

#include <memory>
#include <string>

namespace talvora {
namespace {

using testing::processEventsUntil;

// The first visible item in the visual tree under `root` named `name`.
QQuickItem* findByName(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name && root->isVisible()) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findByName(child, name)) return found;
    return nullptr;
}

void forEachNamedPrefix(QQuickItem* root, const QString& prefix,
                        const std::function<void(QQuickItem*)>& visit) {
    if (!root) return;
    if (root->objectName().startsWith(prefix)) visit(root);
    for (QQuickItem* child : root->childItems()) forEachNamedPrefix(child, prefix, visit);
}

// Saves the whole window, dialogs above the page included.
void saveWindowPicture(QQuickView& view, const std::string& fileName) {
    testing::drawFrames(view, 3, std::chrono::seconds(2));
    testing::saveTestImage(view.grabWindow(), fileName);
}

// The settings window as the application opens it, over the real controller on fakes.
class SettingsViewTest : public ::testing::Test {
protected:
    ~SettingsViewTest() override {
        if (window_) window_->close();
    }
    AppState& app() { return *fixture_.appState; }

    // Starts the controller again on the same stored settings, as a restart does.
    void restartController() {
        window_.reset();
        shell_.reset();
        fixture_.appState = std::make_unique<AppState>(fixture_.app.makeServices());
    }

    QQuickView* open(const std::string& displayName = "Talvora Dev") {
        if (!shell_)
            shell_ = std::make_unique<QtApplicationShell>(
                makeWindowContentProvider(displayName, fixture_.services()));
        window_ = shell_->makeWindow(testing::settingsWindowRequest(displayName));
        view_ = static_cast<QtWindow&>(*window_).view();
        EXPECT_EQ(view_->status(), QQuickView::Ready);
        EXPECT_TRUE(view_->errors().isEmpty());
        view_->show();
        EXPECT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
        return view_;
    }
    QQuickItem* item(const QString& name) { return findByName(view_->contentItem(), name); }
    bool waitFor(const QString& name) {
        return processEventsUntil([&] { return item(name) != nullptr; }, std::chrono::seconds(5));
    }
    QObject* general() { return view_->rootContext()->contextProperty("generalSettings").value<QObject*>(); }

    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible());
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        const QPointF global = view_->mapToGlobal(centre);
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &release);
        QCoreApplication::processEvents();
    }
    void pressKey(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &release);
        QCoreApplication::processEvents();
    }
    // The rows drawn as the current tab.
    QStringList currentRows() {
        QStringList rows;
        forEachNamedPrefix(view_->contentItem(), "settingsTab_", [&](QQuickItem* row) {
            if (row->property("current").toBool()) rows << row->objectName();
        });
        return rows;
    }
    Uuid addRun(double age) {
        PipelineHistoryItem item;
        item.timestamp = fixture_.app.main.wallNow().addingSeconds(-age);
        item.rawTranscript = "run";
        EXPECT_TRUE(app().pipelineHistoryStore().append(item, AppState::maxPipelineHistoryCount));
        auto stored = app().pipelineHistoryStore().loadAllHistory();
        EXPECT_TRUE(stored);
        if (stored) app().pipelineHistory.set(*stored);
        return item.id;
    }

    testing::QtWarnings warnings_;
    testing::WindowServicesFixture fixture_;
    std::unique_ptr<QtApplicationShell> shell_;
    std::shared_ptr<Window> window_;
    QQuickView* view_ = nullptr;
};

TEST_F(SettingsViewTest, FirstStartOpensGeneralSelectedAndShown) {
    open();
    ASSERT_TRUE(waitFor("generalHeader"));
    EXPECT_EQ(currentRows(), QStringList{"settingsTab_general"});
    EXPECT_EQ(view_->title(), "General");
    EXPECT_EQ(item("settingsGroupTitle")->property("text").toString(), "Dictation");
    testing::saveViewPicture(*view_, "settings-general-empty.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(SettingsViewTest, WithoutALanguageModelTheHeaderSaysWhereToGetOne) {
    fixture_.languageModel.setAvailability(
        LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::DeviceNotEligible));
    open();
    ASSERT_TRUE(waitFor("generalHeader"));
    QQuickItem* said = nullptr;
    for (QQuickItem* child : item("generalHeader")->childItems())
        if (child->property("text").toString().contains("choose and download a language model")) said = child;
    ASSERT_NE(said, nullptr);
    EXPECT_FALSE(said->property("text").toString().contains("prewarms"));
    testing::saveViewPicture(*view_, "settings-general-no-language-model.png");
}

TEST_F(SettingsViewTest, AStoredTabThatNamesNoTabOpensGeneral) {
    fixture_.app.defaults.set("settings_selected_tab", std::string("appearance"));
    restartController();
    open();
    EXPECT_TRUE(waitFor("generalHeader"));
    EXPECT_EQ(currentRows(), QStringList{"settingsTab_general"});
}

TEST_F(SettingsViewTest, TheChosenTabIsShownAgainAfterReopeningAndRestarting) {
    open();
    click(item("settingsTab_about"));
    ASSERT_TRUE(waitFor("buildCard"));
    EXPECT_EQ(fixture_.app.defaults.stringValue("settings_selected_tab"), "about");
    EXPECT_EQ(view_->title(), "About");
    window_->close();
    open();
    EXPECT_TRUE(waitFor("buildCard"));
    restartController();
    open();
    EXPECT_TRUE(waitFor("buildCard"));
    EXPECT_EQ(currentRows(), QStringList{"settingsTab_about"});
}

TEST_F(SettingsViewTest, ClickingIntoEmptySidebarSpaceKeepsTheTab) {
    open();
    click(item("settingsTab_about"));
    QQuickItem* sidebar = item("settingsSidebar");
    ASSERT_NE(sidebar, nullptr);
    const QPointF bottom = sidebar->mapToScene(QPointF(sidebar->width() / 2, sidebar->height() - 10));
    QMouseEvent press(QEvent::MouseButtonPress, bottom, view_->mapToGlobal(bottom), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view_, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, bottom, view_->mapToGlobal(bottom), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view_, &release);
    QCoreApplication::processEvents();
    EXPECT_EQ(app().selectedSettingsTab(), SettingsTab::About);
    EXPECT_NE(item("buildCard"), nullptr);
}

TEST_F(SettingsViewTest, TheArrowKeysMoveThroughTheSidebar) {
    open();
    item("settingsSidebar")->forceActiveFocus();
    pressKey(Qt::Key_Down);
    pressKey(Qt::Key_Down);
    EXPECT_EQ(app().selectedSettingsTab(), SettingsTab::VoiceCleanup);
    pressKey(Qt::Key_Up);
    EXPECT_EQ(app().selectedSettingsTab(), SettingsTab::SpeechModel);
}

TEST_F(SettingsViewTest, TheGeneralTabIsReachableFromTheKeyboard) {
    addRun(60);
    open();
    ASSERT_TRUE(waitFor("launchAtLoginSwitch"));
    item("settingsSidebar")->forceActiveFocus();
    pressKey(Qt::Key_Tab);
    ASSERT_EQ(view_->activeFocusItem(), item("launchAtLoginSwitch"));
    pressKey(Qt::Key_Space);
    EXPECT_EQ(fixture_.app.loginItems.calls, std::vector<std::string>{"register"});
    for (int i = 0; i < 10 && view_->activeFocusItem() != item("deleteHistoryButton"); ++i)
        pressKey(Qt::Key_Tab);
    ASSERT_EQ(view_->activeFocusItem(), item("deleteHistoryButton"));
    pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitFor("confirmTitle"));
    pressKey(Qt::Key_Escape);
    EXPECT_TRUE(processEventsUntil([&] { return item("confirmTitle") == nullptr; }));
    EXPECT_FALSE(general()->property("confirmationOpen").toBool());
    EXPECT_EQ(app().pipelineHistory().size(), 1u);
}

TEST_F(SettingsViewTest, TheReleaseBuildHasNoDebugRowButAStoredDebugTabStillShowsItsPage) {
    app().selectedSettingsTab.set(SettingsTab::Debug);
    open("Talvora");
    EXPECT_EQ(item("settingsTab_debug"), nullptr);
    EXPECT_NE(item("settingsTab_runLog"), nullptr);
    EXPECT_EQ(currentRows(), QStringList{});
    EXPECT_EQ(view_->title(), "Debug");
    window_->close();
    shell_.reset();
    open("Talvora Dev");
    EXPECT_NE(item("settingsTab_debug"), nullptr);
    EXPECT_EQ(currentRows(), QStringList{"settingsTab_debug"});
}

TEST_F(SettingsViewTest, ATabStartsFromItsDefaultsEachTimeItBecomesCurrent) {
    addRun(60);
    open();
    ASSERT_TRUE(waitFor("deletionRangePicker"));
    general()->setProperty("deletionRange", 3);
    EXPECT_EQ(item("deletionRangePicker")->property("currentIndex").toInt(), 3);
    click(item("settingsTab_about"));
    ASSERT_TRUE(waitFor("buildCard"));
    click(item("settingsTab_general"));
    ASSERT_TRUE(waitFor("deletionRangePicker"));
    EXPECT_EQ(item("deletionRangePicker")->property("currentIndex").toInt(), 0);
}

TEST_F(SettingsViewTest, DeletingHistoryAsksFirstAndDeletesWhatTheDialogNamed) {
    addRun(3 * 86400.0);
    addRun(600);
    open();
    ASSERT_TRUE(waitFor("deleteHistoryButton"));
    EXPECT_EQ(item("historySummary")->property("text").toString(), "2 transcripts stored.");
    click(item("deleteHistoryButton"));
    ASSERT_TRUE(waitFor("confirmTitle"));
    EXPECT_EQ(item("confirmTitle")->property("text").toString(), "Delete all 2 transcripts?");
    saveWindowPicture(*view_, "settings-general-delete-confirmation.png");
    click(item("confirmCancelButton"));
    EXPECT_EQ(app().pipelineHistory().size(), 2u);

    general()->setProperty("deletionRange", 3);
    EXPECT_EQ(item("historySummary")->property("text").toString(), "1 of 2 stored transcripts match.");
    click(item("deleteHistoryButton"));
    ASSERT_TRUE(waitFor("confirmTitle"));
    EXPECT_EQ(item("confirmTitle")->property("text").toString(),
              "Delete 1 transcript from the last 24 hours?");
    click(item("confirmButton"));
    ASSERT_EQ(app().pipelineHistory().size(), 1u);
    EXPECT_EQ(item("historySummary")->property("text").toString(), "0 of 1 stored transcripts match.");
    EXPECT_FALSE(item("deleteHistoryButton")->isEnabled());
}

TEST_F(SettingsViewTest, TheAppCardsSwitchesWriteThroughAtOnce) {
    open();
    ASSERT_TRUE(waitFor("hideMenuBarIconSwitch"));
    click(item("hideMenuBarIconSwitch"));
    EXPECT_EQ(fixture_.app.defaults.boolValue(AppState::hideMenuBarIconStorageKey), true);
    click(item("launchAtLoginSwitch"));
    EXPECT_EQ(fixture_.app.loginItems.calls, std::vector<std::string>{"register"});
    EXPECT_TRUE(item("launchAtLoginSwitch")->property("checked").toBool());
    EXPECT_EQ(item("loginApproval"), nullptr);
    EXPECT_EQ(item("updatesCard"), nullptr) << "no Updates card without an updater";

    // A change the login item service refuses springs back to the real state.
    fixture_.app.loginItems.failUnregister = true;
    click(item("launchAtLoginSwitch"));
    EXPECT_TRUE(item("launchAtLoginSwitch")->property("checked").toBool());
    fixture_.app.loginItems.failUnregister = false;
    click(item("launchAtLoginSwitch"));
    EXPECT_FALSE(item("launchAtLoginSwitch")->property("checked").toBool());
    app().hideMenuBarIcon.set(false); // changed elsewhere (the menu)
    EXPECT_FALSE(item("hideMenuBarIconSwitch")->property("checked").toBool());
}

TEST_F(SettingsViewTest, GeneralWithHistoryAndALoginItemAwaitingApproval) {
    fixture_.app.loginItems.currentStatus = LoginItemStatus::RequiresApproval;
    for (int i = 0; i < 12; ++i) addRun(i * 3 * 86400.0);
    open();
    ASSERT_TRUE(waitFor("loginApproval"));
    EXPECT_FALSE(item("launchAtLoginSwitch")->property("checked").toBool());
    EXPECT_EQ(item("historySummary")->property("text").toString(), "12 transcripts stored.");
    testing::saveViewPicture(*view_, "settings-general-history.png");
}

TEST_F(SettingsViewTest, AboutCopiesTheDiagnosticsAndSaysSo) {
    app().selectedSettingsTab.set(SettingsTab::About);
    open();
    ASSERT_TRUE(waitFor("copyBuildInfoButton"));
    EXPECT_TRUE(item("aboutVersion")->property("text").toString().startsWith("Version "));
    click(item("copyBuildInfoButton"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), item("buildDiagnostics")->property("text").toString());
    EXPECT_EQ(item("copyBuildInfoButton")->property("text").toString(), "Copied");
    testing::saveViewPicture(*view_, "settings-about-copied.png");
    fixture_.app.main.advance(1.5);
    EXPECT_EQ(item("copyBuildInfoButton")->property("text").toString(), "Copy");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(SettingsViewTest, ATabWhoseViewIsMissingGetsNoSourceSoThePlaceholderShows) {
    // Every tab has its page now; a build without one must still open the window on a placeholder.
    SettingsFrameModel frame(app(), visibleSettingsTabs(true), nullptr, nullptr, [](const QUrl& url) {
        return !url.path().endsWith(QStringLiteral("OverlaySoundSettingsView.qml"));
    });
    app().selectedSettingsTab.set(SettingsTab::OverlaySound);
    EXPECT_TRUE(frame.currentSource().isEmpty());
    EXPECT_EQ(frame.currentTitle(), "Overlay & Sound");
    app().selectedSettingsTab.set(SettingsTab::Meetings);
    EXPECT_EQ(frame.currentSource(), SettingsFrameModel::viewUrl(SettingsTab::Meetings));
}

TEST_F(SettingsViewTest, MeetingsAssistantAndAccountTabsShowTheirPages) {
    open();
    for (auto [tab, page] : {std::pair{SettingsTab::Meetings, "meetingsPage"},
                             std::pair{SettingsTab::Assistant, "assistantPage"},
                             std::pair{SettingsTab::Account, "accountPage"}}) {
        SCOPED_TRACE(page);
        app().selectedSettingsTab.set(tab);
        EXPECT_TRUE(waitFor(page));
        EXPECT_EQ(item("settingsPlaceholder"), nullptr);
    }
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// An updater in a chosen state, for the Updates card's pictures.
class StillUpdater : public UpdatesCardService {
public:
    State current;
    State state() const override { return current; }
    Connection observe(std::function<void()>) override { return {}; }
    void setAutoCheckEnabled(bool) override {}
    void checkForUpdates() override {}
    void showReleaseNotes() override {}
    void downloadAndInstall() override {}
    void cancelDownload() override {}
    void resetStatusToIdle() override {}
};

TEST(UpdatesCardViewTest, EachStatusShowsItsRow) {
    testing::QtWarnings warnings;
    testing::WindowServicesFixture fixture;
    using Phase = UpdatesCardService::Phase;
    struct Case {
        const char* name;
        Phase phase;
        bool checking;
        std::optional<double> progress;
        const char* button; // the panel's button that must show
    };
    for (const Case& c : {Case{"idle", Phase::idle, false, std::nullopt, "installUpdateButton"},
                          Case{"checking", Phase::idle, true, std::nullopt, "whatsNewButton"},
                          Case{"downloading", Phase::downloading, false, 0.427, "cancelDownloadButton"},
                          Case{"installing", Phase::installing, false, std::nullopt, nullptr},
                          Case{"error", Phase::error, false, std::nullopt, "retryUpdateButton"}}) {
        SCOPED_TRACE(c.name);
        StillUpdater updater;
        updater.current.updateAvailable = true;
        updater.current.phase = c.phase;
        updater.current.isChecking = c.checking;
        updater.current.downloadProgress = c.progress;
        updater.current.latestReleaseVersion = "1.5.0";
        updater.current.hasLatestRelease = true;
        updater.current.lastCheckDate = fixture.app.main.wallNow();
        updater.current.errorMessage = "The update could not be verified.";
        GeneralSettingsModel model("Talvora", *fixture.appState, fixture.app.main, &updater);
        QQuickView view;
        view.rootContext()->setContextProperty("generalSettings", &model);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(640, 720);
        view.setSource(QUrl("qrc:/ui/settings/GeneralSettingsView.qml"));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.show();
        ASSERT_TRUE(processEventsUntil([&] { return view.isExposed(); }));
        QQuickItem* root = view.contentItem();
        ASSERT_NE(findByName(root, "updatePanel"), nullptr);
        if (c.button) {
            EXPECT_NE(findByName(root, c.button), nullptr);
        }
        QQuickItem* check = findByName(root, "checkForUpdatesButton");
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->isEnabled(), c.phase == Phase::idle && !c.checking);
        EXPECT_EQ(check->property("text").toString(), c.checking ? "Checking..." : "Check for Updates Now");
        if (c.progress) {
            EXPECT_EQ(findByName(root, "downloadPercent")->property("text").toString(), "42%");
        }
        testing::saveViewPicture(view, std::string("settings-updates-") + c.name + ".png");
    }
    EXPECT_EQ(warnings.take(), std::vector<std::string>{});
}

} // namespace
} // namespace talvora
