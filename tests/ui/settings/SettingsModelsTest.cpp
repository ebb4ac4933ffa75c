#include "app/AppState.h"
#include "ui/settings/AboutSettingsModel.h"
#include "ui/settings/GeneralSettingsModel.h"
#include "ui/settings/SettingsFrameModel.h"

#include "support/qt/QtTestSupport.h"
#include "ui/support/WindowServicesFixture.h"

#include <gtest/gtest.h>

#include <QWindow>

#include <set>

namespace talvora {
namespace {

using R = PipelineHistoryDeletionRange;

// The General tab's model over the real controller on fakes, with runs stored in its history.
class GeneralSettingsModelTest : public ::testing::Test {
protected:
    AppState& app() { return *fixture_.appState; }
    Date now() { return fixture_.app.main.wallNow(); }

    // Stores a run `age` seconds old, as a finished dictation would.
    Uuid addRun(double age) {
        PipelineHistoryItem item;
        item.timestamp = now().addingSeconds(-age);
        item.rawTranscript = "run";
        EXPECT_TRUE(app().pipelineHistoryStore().append(item, AppState::maxPipelineHistoryCount));
        auto stored = app().pipelineHistoryStore().loadAllHistory();
        EXPECT_TRUE(stored);
        app().pipelineHistory.set(*stored);
        return item.id;
    }
    std::set<Uuid> storedIds() {
        std::set<Uuid> ids;
        auto stored = app().pipelineHistoryStore().loadAllHistory();
        if (!stored) {
            ADD_FAILURE() << "the history could not be read";
            return ids;
        }
        const std::vector<PipelineHistoryItem> items = std::move(*stored);
        for (const auto& item : items) ids.insert(item.id);
        return ids;
    }
    std::set<Uuid> listedIds() {
        std::set<Uuid> ids;
        for (const auto& item : app().pipelineHistory()) ids.insert(item.id);
        return ids;
    }

    testing::WindowServicesFixture fixture_;
    GeneralSettingsModel model_{"Talvora", app(), fixture_.app.main, nullptr};
};

TEST_F(GeneralSettingsModelTest, ConfirmingDeletesExactlyTheNamedRunsNotOnesThatArriveMeanwhile) {
    for (R range : {R::everything, R::lastWeek}) {
        SCOPED_TRACE(std::string(rawValue(range)));
        const Uuid old = addRun(30 * 86400.0);
        const Uuid recent = addRun(3600);
        model_.setDeletionRange(static_cast<int>(range));
        model_.requestDeletion();
        ASSERT_TRUE(model_.confirmationOpen());
        const Uuid arrived = addRun(0);
        model_.confirmDeletion();
        EXPECT_FALSE(model_.confirmationOpen());
        const std::set<Uuid> expected =
            range == R::everything ? std::set<Uuid>{arrived} : std::set<Uuid>{old, arrived};
        EXPECT_EQ(storedIds(), expected);
        EXPECT_EQ(listedIds(), expected);
        EXPECT_FALSE(listedIds().count(recent));
        model_.setDeletionRange(0);
        model_.requestDeletion();
        model_.confirmDeletion();
        ASSERT_TRUE(storedIds().empty());
    }
}

TEST_F(GeneralSettingsModelTest, TheDialogNamesTheRunsCountedWhenDeleteWasPressed) {
    addRun(10);
    addRun(20);
    model_.requestDeletion();
    addRun(0);
    EXPECT_EQ(model_.confirmationTitle(), "Delete all 2 transcripts?");
    EXPECT_EQ(model_.historySummary(), "3 transcripts stored.");
}

TEST_F(GeneralSettingsModelTest, CancellingLeavesTheHistoryAndClosesTheDialog) {
    addRun(10);
    model_.requestDeletion();
    model_.cancelDeletion();
    EXPECT_FALSE(model_.confirmationOpen());
    EXPECT_EQ(model_.confirmationTitle(), "");
    EXPECT_EQ(storedIds().size(), 1u);
    model_.confirmDeletion(); // a late second answer
    EXPECT_EQ(storedIds().size(), 1u);
}

TEST_F(GeneralSettingsModelTest, DeleteIsOfferedOnlyWhileTheRangeMatchesSomething) {
    EXPECT_FALSE(model_.deleteEnabled());
    EXPECT_EQ(model_.historySummary(), "No transcripts stored.");
    model_.requestDeletion();
    EXPECT_FALSE(model_.confirmationOpen());
    for (int i = 0; i < 5; ++i) addRun(3 * 86400.0 + i);
    model_.setDeletionRange(static_cast<int>(R::lastDay));
    EXPECT_FALSE(model_.deleteEnabled());
    EXPECT_EQ(model_.historySummary(), "0 of 5 stored transcripts match.");
    model_.setDeletionRange(static_cast<int>(R::lastWeek));
    EXPECT_TRUE(model_.deleteEnabled());
    EXPECT_EQ(model_.historySummary(), "5 transcripts stored.");
    // A run ages out of a range between redraws.
    fixture_.app.main.advance(5 * 86400.0);
    EXPECT_FALSE(model_.deleteEnabled());
}

TEST_F(GeneralSettingsModelTest, ComingOnScreenStartsTheChoicesAfreshAndReadsTheLoginItem) {
    addRun(10);
    model_.setDeletionRange(static_cast<int>(R::lastDay));
    model_.requestDeletion();
    fixture_.app.loginItems.currentStatus = LoginItemStatus::Enabled; // switched on elsewhere
    model_.appeared();
    EXPECT_EQ(model_.deletionRange(), static_cast<int>(R::everything));
    EXPECT_FALSE(model_.confirmationOpen());
    EXPECT_TRUE(model_.launchAtLogin());
}

TEST_F(GeneralSettingsModelTest, LoginItemWaitingForApprovalShowsTheToggleOffWithTheHint) {
    fixture_.app.loginItems.currentStatus = LoginItemStatus::RequiresApproval;
    model_.appeared();
    EXPECT_FALSE(model_.launchAtLogin());
    EXPECT_TRUE(model_.loginItemNeedsApproval());
    fixture_.app.loginItems.currentStatus = LoginItemStatus::Enabled; // approved
    model_.appeared();
    EXPECT_TRUE(model_.launchAtLogin());
    EXPECT_FALSE(model_.loginItemNeedsApproval());
}

TEST_F(GeneralSettingsModelTest, TogglesWriteThroughTheController) {
    model_.setHideMenuBarIcon(true);
    EXPECT_EQ(fixture_.app.defaults.boolValue(AppState::hideMenuBarIconStorageKey), true);
    model_.setLaunchAtLogin(true);
    EXPECT_EQ(fixture_.app.loginItems.calls, std::vector<std::string>{"register"});
    fixture_.app.loginItems.failUnregister = true;
    model_.setLaunchAtLogin(false);
    EXPECT_TRUE(model_.launchAtLogin()) << "a refused change falls back to the real state";
}

TEST_F(GeneralSettingsModelTest, TextsUseTheDisplayName) {
    fixture_.languageModel.setAvailability(LanguageModelAvailability::available());
    GeneralSettingsModel model("Talvora Dev", app(), fixture_.app.main, nullptr, &fixture_.languageModel);
    EXPECT_EQ(model.launchLabel(), "Launch Talvora Dev at login");
    EXPECT_TRUE(model.hideIconText().startsWith("Hides Talvora Dev from the system tray"));
    EXPECT_TRUE(model.descriptionText().contains(" Talvora Dev prewarms"));
    EXPECT_EQ(model.versionText(), "vunknown");
    EXPECT_FALSE(model.hasUpdater());
}

TEST_F(GeneralSettingsModelTest, TheDescriptionPromisesAWarmedLanguageModelOnlyWhereThereIsOne) {
    using Reason = LanguageModelUnavailableReason;
    struct Case {
        const char* name;
        std::optional<LanguageModelAvailability> model; // none: this computer has no language model
        bool promised;
    };
    const Case cases[] = {
        {"no language model at all", std::nullopt, false},
        {"none chosen or downloaded", LanguageModelAvailability::unavailable(Reason::DeviceNotEligible),
         false},
        {"one being downloaded or loaded", LanguageModelAvailability::unavailable(Reason::ModelNotReady),
         true},
        {"one ready", LanguageModelAvailability::available(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.model) fixture_.languageModel.setAvailability(*c.model);
        GeneralSettingsModel model("Talvora", app(), fixture_.app.main, nullptr,
                                   c.model ? &fixture_.languageModel : nullptr);
        const std::string text = model.descriptionText().toStdString();
        EXPECT_EQ(text.find("prewarms the on-device language model") != std::string::npos, c.promised)
            << text;
        // Without one, the text says where to get it.
        EXPECT_EQ(text.find("choose and download a language model in Settings \u25B8 Voice & Cleanup") !=
                      std::string::npos,
                  !c.promised)
            << text;
    }

    // A model downloaded while the tab is open: the text follows.
    Signal<> modelsChanged;
    fixture_.languageModel.setAvailability(LanguageModelAvailability::unavailable(Reason::DeviceNotEligible));
    GeneralSettingsModel model("Talvora", app(), fixture_.app.main, nullptr, &fixture_.languageModel,
                               &modelsChanged);
    int announced = 0;
    QObject::connect(&model, &GeneralSettingsModel::languageModelChanged, [&] { ++announced; });
    fixture_.languageModel.setAvailability(LanguageModelAvailability::available());
    modelsChanged.emit();
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(model.descriptionText().contains("prewarms"));
}

// An updater whose state the test sets and whose calls it reads.
class ScriptedUpdater : public UpdatesCardService {
public:
    State current;
    std::vector<std::string> calls;
    Signal<> changed;
    State state() const override { return current; }
    Connection observe(std::function<void()> slot) override { return changed.connect(std::move(slot)); }
    void set(State next) {
        current = std::move(next);
        changed.emit();
    }
    void setAutoCheckEnabled(bool enabled) override { calls.push_back(enabled ? "auto on" : "auto off"); }
    void checkForUpdates() override { calls.push_back("check"); }
    void showReleaseNotes() override { calls.push_back("notes"); }
    void downloadAndInstall() override { calls.push_back("install"); }
    void cancelDownload() override { calls.push_back("cancel"); }
    void resetStatusToIdle() override { calls.push_back("idle"); }
};

TEST_F(GeneralSettingsModelTest, UpdatesCardFollowsTheUpdater) {
    ScriptedUpdater updater;
    GeneralSettingsModel model("Talvora", app(), fixture_.app.main, &updater);
    int redraws = 0;
    QObject::connect(&model, &GeneralSettingsModel::updatesChanged, [&] { ++redraws; });
    EXPECT_TRUE(model.hasUpdater());
    EXPECT_TRUE(model.checkEnabled());
    EXPECT_EQ(model.lastCheckText(), "");
    EXPECT_FALSE(model.updatePanelVisible());

    UpdatesCardService::State state;
    state.isChecking = true;
    updater.set(state);
    EXPECT_EQ(redraws, 1);
    EXPECT_FALSE(model.checkEnabled());
    model.checkForUpdates();
    EXPECT_TRUE(updater.calls.empty()) << "a disabled button does nothing";

    state.isChecking = false;
    state.phase = UpdatesCardService::Phase::downloading;
    state.lastCheckDate = now();
    updater.set(state);
    EXPECT_FALSE(model.updatePanelVisible()) << "no panel while no update is offered, whatever the status";
    EXPECT_TRUE(model.lastCheckText().startsWith("Last checked: "));
    state.updateAvailable = true;
    updater.set(state);
    EXPECT_TRUE(model.updatePanelVisible());
    EXPECT_EQ(model.updatePhase(), "downloading");
    EXPECT_EQ(model.percentText(), "");
    EXPECT_EQ(model.downloadProgress(), 0.0);
    state.downloadProgress = 0.427;
    updater.set(state);
    EXPECT_EQ(model.percentText(), "42%");
    model.cancelDownload();

    state.phase = UpdatesCardService::Phase::error;
    state.errorMessage = "The download was interrupted.";
    updater.set(state);
    EXPECT_EQ(model.updateErrorText(), "The download was interrupted.");
    model.retry();
    model.setAutoCheckEnabled(false);
    EXPECT_EQ(updater.calls, (std::vector<std::string>{"cancel", "idle", "auto off"}));
}

// The About tab's copy button.
class AboutSettingsModelTest : public ::testing::Test {
protected:
    static BundleInfo release() {
        BundleInfo bundle;
        bundle.bundleName = "Talvora";
        bundle.shortVersion = "1.4.2";
        bundle.buildTag = "b1234";
        return bundle;
    }
    ManualScheduler main_;
    BundleInfo bundle_ = release();
    std::vector<QString> copied_;
    AboutSettingsModel model_{
        "Talvora", bundle_, {"Linux", 6, 1, 0, "x86_64"}, main_, [this](const QString& text) {
            copied_.push_back(text);
        }};
};

TEST_F(AboutSettingsModelTest, CopiedShowsForOneAndAHalfSecondsAfterTheLastCopy) {
    model_.copyBuildDiagnostics();
    EXPECT_EQ(copied_, std::vector<QString>{"Talvora 1.4.2 (b1234)\nLinux 6.1.0 (x86_64)"});
    EXPECT_TRUE(model_.copiedBuildInfo());
    main_.advance(1.0);
    model_.copyBuildDiagnostics();
    main_.advance(1.4);
    EXPECT_TRUE(model_.copiedBuildInfo()) << "the second copy restarted the 1.5 s";
    main_.advance(0.1);
    EXPECT_FALSE(model_.copiedBuildInfo());
    EXPECT_EQ(copied_.size(), 2u);
}

TEST_F(AboutSettingsModelTest, TheTabComesBackShowingCopy) {
    model_.copyBuildDiagnostics();
    model_.disappeared();
    model_.appeared();
    EXPECT_FALSE(model_.copiedBuildInfo());
    main_.advance(2);
    EXPECT_FALSE(model_.copiedBuildInfo());
    EXPECT_EQ(model_.versionLine(), "Version 1.4.2 (b1234)");
    EXPECT_EQ(model_.buildNumber(), "b1234");
}

// The frame's selection, kept by the controller.
class SettingsFrameModelTest : public ::testing::Test {
protected:
    AppState& app() { return *fixture_.appState; }
    testing::WindowServicesFixture fixture_;
    QWindow window_;
    // Views exist for General and About only.
    SettingsFrameModel model_{app(), visibleSettingsTabs(false), &window_, nullptr, [](const QUrl& url) {
                                  return url == SettingsFrameModel::viewUrl(SettingsTab::General) ||
                                         url == SettingsFrameModel::viewUrl(SettingsTab::About);
                              }};
};

TEST_F(SettingsFrameModelTest, SelectingStoresTheTabAndEmptySelectionsAreIgnored) {
    EXPECT_EQ(model_.currentTab(), "general");
    EXPECT_EQ(window_.title(), "General");
    model_.select("meetings");
    EXPECT_EQ(fixture_.app.defaults.stringValue("settings_selected_tab"), "meetings");
    EXPECT_EQ(window_.title(), "Meetings");
    for (const char* ignored : {"", "Meetings", "nonsense"}) {
        model_.select(ignored);
        EXPECT_EQ(model_.currentTab(), "meetings") << ignored;
    }
}

TEST_F(SettingsFrameModelTest, ATabWithoutAViewShowsThePlaceholder) {
    EXPECT_EQ(model_.currentSource(), SettingsFrameModel::viewUrl(SettingsTab::General));
    model_.select("runLog");
    EXPECT_TRUE(model_.currentSource().isEmpty());
    EXPECT_EQ(model_.currentTitle(), "Run Log");
}

TEST_F(SettingsFrameModelTest, ArrowKeysWalkTheRowsAcrossGroupsAndStopAtTheEnds) {
    const QStringList rows = model_.rowIds();
    EXPECT_EQ(rows, (QStringList{"general", "speechModel", "voiceCleanup", "shortcuts", "overlaySound",
                                 "meetings", "assistant", "account", "permissions", "about", "runLog"}));
    model_.selectAdjacent(-1);
    EXPECT_EQ(model_.currentTab(), "general");
    for (int i = 0; i < 5; ++i) model_.selectAdjacent(1);
    EXPECT_EQ(model_.currentTab(), "meetings");
    for (int i = 0; i < 20; ++i) model_.selectAdjacent(1);
    EXPECT_EQ(model_.currentTab(), "runLog");
    // A stored tab without a row (debug in a build that hides it).
    app().selectedSettingsTab.set(SettingsTab::Debug);
    EXPECT_EQ(model_.currentTab(), "debug");
    model_.selectAdjacent(-1);
    EXPECT_EQ(model_.currentTab(), "runLog");
}

TEST_F(SettingsFrameModelTest, GroupsAreTitledAndTheDebugRowIsOnlyInTheDevelopmentBuild) {
    const QVariantList groups = model_.groups();
    ASSERT_EQ(groups.size(), 3);
    QStringList titles;
    for (const QVariant& g : groups) titles << g.toMap()["title"].toString();
    EXPECT_EQ(titles, (QStringList{"Dictation", "Features", "System"}));
    SettingsFrameModel development(app(), visibleSettingsTabs(true), nullptr);
    EXPECT_EQ(development.rowIds().last(), "debug");
    const QVariantMap debugRow = development.groups().last().toMap()["tabs"].toList().last().toMap();
    EXPECT_EQ(debugRow["title"].toString(), "Debug");
    EXPECT_EQ(debugRow["icon"].toString(), "wrench.and.screwdriver");
}

} // namespace
} // namespace talvora
