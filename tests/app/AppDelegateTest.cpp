#include "app/AppDelegateHarness.h"
#include "app/AppNotifications.h"
#include "support/SmallFileSystem.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::AppDelegateHarness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kAccessibilityAlert = "Accessibility Permission Required";
constexpr const char* kNoticeMessage = "Turn on the on-device language model for Smart Cleanup";
constexpr const char* kAccessibilitySettingsPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
constexpr const char* kLastRunKey = "last_run_app_version";
constexpr const char* kNoticeSeenKey = "apple_intelligence_setup_seen_v1";

std::string bundleReplacedMessage() { return AppName::displayName() + " was replaced while it was running"; }
std::string permissionsLostMessage() {
    return AppName::displayName() + " updated and can no longer reach other applications";
}

struct AppDelegateTest : ::testing::Test {
    AppDelegateHarness h;
    // What the delegate set going, in order, with the state of the later steps at that moment.
    std::vector<std::string> events;
    std::vector<Connection> probes;
    size_t engineStarts = 0;

    void recordEvents() {
        // Each start of the shortcut engine publishes its outcome; stopping it publishes too, and a
        // stop is not a start.
        engineStarts = h.dictation.shortcuts.starts.size();
        probes.push_back(h.appState->hotkeyMonitoringErrorMessage.observe([this](const auto&) {
            if (h.dictation.shortcuts.starts.size() == engineStarts) return;
            engineStarts = h.dictation.shortcuts.starts.size();
            note("hotkeys");
        }));
        probes.push_back(h.appState->hasAccessibility.observe([this](bool) { note("accessibility poll"); }));
        h.alerts.onShow = [this](const Alert& alert) { note("alert: " + alert.message); };
    }
    void note(const std::string& what) {
        std::string state;
        if (h.coordinator.startCount() > 0) state += " +features";
        if (h.updates.isCheckingPeriodically()) state += " +updates";
        events.push_back(what + state);
    }
    // Makes the shortcut engine report an error each time it is started.
    void failShortcutEngine() {
        probes.push_back(h.appState->hotkeyMonitoringErrorMessage.observe([this](const auto& message) {
            if (!message) h.appState->hotkeyMonitoringErrorMessage.set("Shortcut engine unavailable");
        }));
    }
};

// ---- Launch ----

TEST_F(AppDelegateTest, LaunchWithSetupCompleteStartsServicesInOrderAndUpdatesOnTheNextTurn) {
    h.permissions.accessibilityTrusted = false;
    h.model.current =
        LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::AppleIntelligenceNotEnabled);
    h.make();
    recordEvents();
    probes.push_back(h.appState->hotkeyMonitoringErrorMessage.observe([this](const auto&) {
        // Steps before the services: network, main menu, status item.
        EXPECT_EQ(h.path->starts, 1);
        EXPECT_TRUE(h.shell.menu.has_value());
        EXPECT_EQ(h.statusBar.made, 1);
    }));

    h.delegate->applicationDidFinishLaunching();

    EXPECT_THAT(events,
                ElementsAre("hotkeys", "accessibility poll", std::string("alert: ") + kAccessibilityAlert,
                            std::string("alert: ") + kNoticeMessage));
    EXPECT_EQ(h.coordinator.startCount(), 1);
    EXPECT_EQ(h.coordinator.appState(), h.appState.get());
    EXPECT_TRUE(h.shell.windows.empty());

    // The periodic update checks start once the launch sequence has returned (automatic checks run in
    // tagged builds only).
    h.bundle.buildTag = "v1.4.0";
    EXPECT_FALSE(h.updates.isCheckingPeriodically());
    h.main.runPending();
    EXPECT_TRUE(h.updates.isCheckingPeriodically());
    h.main.advance(4.9);
    EXPECT_EQ(h.updateChecks, 0);
    h.main.advance(0.1);
    EXPECT_EQ(h.updateChecks, 1);
    h.main.advance(3595);
    EXPECT_EQ(h.updateChecks, 2);
    h.main.advance(3600);
    EXPECT_EQ(h.updateChecks, 3);
}

TEST_F(AppDelegateTest, WithTheStatusIconHiddenAStartByTheUserOpensGeneralSettingsButAStartAtLoginDoesNot) {
    for (bool atLogin : {false, true}) {
        SCOPED_TRACE(atLogin ? "at login" : "by the user");
        AppDelegateHarness harness;
        harness.make();
        harness.appState->hideMenuBarIcon.set(true);
        harness.appState->selectedSettingsTab.set(SettingsTab::About);
        harness.delegate->launchedAsLoginItem = atLogin;
        harness.delegate->applicationDidFinishLaunching();
        EXPECT_EQ(harness.shell.lastWindow(WindowContent::Settings) != nullptr, !atLogin);
        EXPECT_EQ(harness.appState->selectedSettingsTab(),
                  atLogin ? SettingsTab::About : SettingsTab::General);
    }
    h.make();
    h.delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(h.shell.windows.empty()) << "with the icon shown a start opens nothing";
}

TEST_F(AppDelegateTest, LaunchWithoutSetupOpensSetupAndStartsNothingElse) {
    h.permissions.accessibilityTrusted = false;
    h.model.current =
        LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::AppleIntelligenceNotEnabled);
    h.defaults.set(kLastRunKey, std::string("1.0.0"));
    h.make(false);
    recordEvents();

    h.delegate->applicationDidFinishLaunching();
    h.main.advance(10);

    EXPECT_THAT(events, IsEmpty());
    EXPECT_THAT(h.alerts.shown, IsEmpty());
    EXPECT_EQ(h.coordinator.startCount(), 0);
    EXPECT_FALSE(h.updates.isCheckingPeriodically());
    EXPECT_EQ(h.updateChecks, 0);
    EXPECT_EQ(h.defaults.stringValue(kLastRunKey), "1.0.0");
    EXPECT_FALSE(h.defaults.contains(kNoticeSeenKey));
    // Menus, status item and network monitor are there all the same.
    EXPECT_EQ(h.path->starts, 1);
    EXPECT_EQ(h.statusBar.made, 1);
    EXPECT_TRUE(h.shell.menu.has_value());
    ASSERT_NE(h.delegate->setupWindow(), nullptr);
    EXPECT_TRUE(h.delegate->setupWindow()->isVisible());
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Regular);
}

// ---- Launch health checks ----

struct HealthCase {
    const char* name;
    std::optional<std::string> lastStamp;
    bool trusted;
    bool shortcutError;
    bool bundleOnDisk;
    // The alert messages at launch: "" none, "generic", "lost", "replaced".
    const char* expected;
};

class AppDelegateHealthCheckTest : public AppDelegateTest,
                                   public ::testing::WithParamInterface<HealthCase> {};

TEST_P(AppDelegateHealthCheckTest, ShowsAtMostOneAlertAndStoresTheStamp) {
    const HealthCase& c = GetParam();
    testing::LogCapture log;
    if (c.lastStamp) h.defaults.set(kLastRunKey, *c.lastStamp);
    h.permissions.accessibilityTrusted = c.trusted;
    h.running.bundleOnDisk = c.bundleOnDisk;
    h.make();
    if (c.shortcutError) failShortcutEngine();

    h.delegate->applicationDidFinishLaunching();

    const std::string expected = c.expected;
    std::vector<std::string> want;
    if (expected == "generic") want = {kAccessibilityAlert};
    if (expected == "lost") want = {permissionsLostMessage()};
    if (expected == "replaced") want = {bundleReplacedMessage()};
    EXPECT_EQ(h.alertMessages(), want);
    EXPECT_EQ(h.appState->accessibilityLostAfterUpdate(), expected == "lost" || expected == "replaced");
    EXPECT_EQ(h.defaults.stringValue(kLastRunKey), "1.4.0");

    std::vector<std::string> launchLines;
    if (expected == "lost") launchLines = {"permissions did not survive the update to 1.4.0"};
    if (expected == "replaced")
        launchLines = {"bundle missing at /opt/talvora/talvora — this process was replaced while running"};
    EXPECT_EQ(log.messages("Launch"), launchLines);
    for (const auto& record : log.records()) {
        if (record.category == "Launch") {
            EXPECT_EQ(record.level, LogLevel::Error);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppDelegateHealthCheckTest,
    ::testing::Values(HealthCase{"FirstLaunch", std::nullopt, true, false, true, ""},
                      HealthCase{"FirstLaunchUntrusted", std::nullopt, false, false, true, "generic"},
                      HealthCase{"FirstLaunchShortcutError", std::nullopt, true, true, true, ""},
                      HealthCase{"SameVersion", "1.4.0", true, false, true, ""},
                      HealthCase{"SameVersionUntrusted", "1.4.0", false, false, true, "generic"},
                      HealthCase{"SameVersionShortcutError", "1.4.0", true, true, true, ""},
                      HealthCase{"UpdateKeepingTrust", "1.3.0", true, false, true, ""},
                      HealthCase{"UpdateLosingTrust", "1.3.0", false, false, true, "lost"},
                      HealthCase{"UpdateWithShortcutError", "1.3.0", true, true, true, "lost"},
                      HealthCase{"UpdateWithBuildTagChangeOnly", "1.4.0+old", false, false, true, "lost"},
                      HealthCase{"BundleGoneSameVersion", "1.4.0", true, false, false, "replaced"},
                      HealthCase{"BundleGoneFirstLaunch", std::nullopt, true, false, false, "replaced"},
                      HealthCase{"BundleGoneAndTrustLost", "1.3.0", false, false, false, "replaced"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StampCase {
    std::optional<std::string> version;
    std::optional<std::string> tag;
    const char* stamp;
};

class AppDelegateVersionStampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(AppDelegateVersionStampTest, StampIsVersionPlusOptionalBuildTag) {
    AppDelegateHarness h;
    h.bundle.shortVersion = GetParam().version;
    h.bundle.buildTag = GetParam().tag;
    h.launch();
    EXPECT_EQ(h.delegate->currentVersionStamp(), GetParam().stamp);
    EXPECT_EQ(h.defaults.stringValue(kLastRunKey), GetParam().stamp);
}

INSTANTIATE_TEST_SUITE_P(Table, AppDelegateVersionStampTest,
                         ::testing::Values(StampCase{"1.4.0", std::nullopt, "1.4.0"},
                                           StampCase{"1.4.0", "nightly.7", "1.4.0+nightly.7"},
                                           StampCase{"1.4.0", "", "1.4.0"},
                                           StampCase{std::nullopt, std::nullopt, "0"},
                                           StampCase{std::nullopt, "ci", "0+ci"}));

// ---- Alert texts and buttons ----

TEST_F(AppDelegateTest, BundleReplacedAlertTextsAndQuitButton) {
    h.running.bundleOnDisk = false;
    h.alerts.answers = {0};
    h.launch();
    ASSERT_EQ(h.alerts.shown.size(), 1u);
    const Alert& alert = h.alerts.shown[0];
    const std::string& name = AppName::displayName();
    EXPECT_EQ(alert.style, AlertStyle::Critical);
    EXPECT_EQ(alert.iconSymbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(alert.message, name + " was replaced while it was running");
    EXPECT_EQ(alert.informativeText,
              "The copy this process launched from is no longer on disk, so its shortcuts and permissions no "
              "longer match the installed app. Quit and reopen " +
                  name + " to get back to a working state.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Quit " + name, "Later"}));
    EXPECT_EQ(h.shell.terminations, 1);
}

TEST_F(AppDelegateTest, BundleReplacedAlertLaterKeepsRunning) {
    h.running.bundleOnDisk = false;
    h.alerts.answers = {1};
    h.launch();
    EXPECT_EQ(h.shell.terminations, 0);
}

TEST_F(AppDelegateTest, PermissionsLostAlertTexts) {
    h.defaults.set(kLastRunKey, std::string("1.3.0"));
    h.permissions.accessibilityTrusted = false;
    h.launch();
    ASSERT_EQ(h.alerts.shown.size(), 1u);
    const Alert& alert = h.alerts.shown[0];
    const std::string& name = AppName::displayName();
    EXPECT_EQ(alert.style, AlertStyle::Warning);
    EXPECT_EQ(alert.iconSymbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(alert.message, name + " updated and can no longer reach other applications");
    EXPECT_EQ(
        alert.informativeText,
        "Since the update, the desktop's accessibility interface is off or " + name +
            "'s shortcuts could not be set up again. Until that is fixed, dictation shortcuts won't fire and "
            "finished dictations land in a Copy card instead of pasting at your cursor.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Turn On Accessibility", "Later"}));
}

struct RegrantCase {
    const char* name;
    int answer;
    std::optional<bool> trustAfterPrompt;
    int prompts;
    bool paneOpened;
};

class AppDelegateRegrantTest : public AppDelegateTest, public ::testing::WithParamInterface<RegrantCase> {};

TEST_P(AppDelegateRegrantTest, RegrantPromptsAndOpensThePaneOnlyWhenStillUntrusted) {
    h.defaults.set(kLastRunKey, std::string("1.3.0"));
    h.permissions.accessibilityTrusted = false;
    h.permissions.trustAfterPrompt = GetParam().trustAfterPrompt;
    h.alerts.answers = {GetParam().answer};
    h.launch();
    EXPECT_EQ(h.alertMessages(), std::vector<std::string>{permissionsLostMessage()});
    EXPECT_EQ(h.permissions.accessibilityPrompts, GetParam().prompts);
    std::vector<std::string> urls;
    if (GetParam().paneOpened) urls = {kAccessibilitySettingsPane};
    EXPECT_EQ(h.workspace.openedURLs, urls);
}

INSTANTIATE_TEST_SUITE_P(Table, AppDelegateRegrantTest,
                         ::testing::Values(RegrantCase{"StillUntrusted", 0, false, 1, true},
                                           RegrantCase{"TrustedAfterPrompt", 0, true, 1, false},
                                           RegrantCase{"Later", 1, std::nullopt, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- On-device model notice ----

struct NoticeCase {
    const char* name;
    bool seen;
    SmartCleanupMode mode;
    LanguageModelAvailability availability;
    bool shown;
};

class AppDelegateNoticeTest : public AppDelegateTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(AppDelegateNoticeTest, ShownOnlyInSmartModeWhenTheFeaturesAreOff) {
    const NoticeCase& c = GetParam();
    if (c.seen) h.defaults.set(kNoticeSeenKey, true);
    h.model.current = c.availability;
    h.make();
    h.appState->smartCleanupMode.set(c.mode);
    std::optional<bool> seenWhenShown;
    h.alerts.onShow = [&](const Alert&) { seenWhenShown = h.defaults.boolValue(kNoticeSeenKey); };

    h.delegate->applicationDidFinishLaunching();

    if (c.shown) {
        EXPECT_EQ(h.alertMessages(), std::vector<std::string>{kNoticeMessage});
        EXPECT_EQ(seenWhenShown, true) << "the notice is marked seen before it shows";
    } else {
        EXPECT_THAT(h.alerts.shown, IsEmpty());
        EXPECT_EQ(h.defaults.boolValue(kNoticeSeenKey), c.seen ? std::optional<bool>(true) : std::nullopt);
    }
}

using Reason = LanguageModelUnavailableReason;
INSTANTIATE_TEST_SUITE_P(
    Table, AppDelegateNoticeTest,
    ::testing::Values(
        NoticeCase{"SmartAndNotEnabled", false, SmartCleanupMode::Smart,
                   LanguageModelAvailability::unavailable(Reason::AppleIntelligenceNotEnabled), true},
        NoticeCase{"AlreadySeen", true, SmartCleanupMode::Smart,
                   LanguageModelAvailability::unavailable(Reason::AppleIntelligenceNotEnabled), false},
        NoticeCase{"BasicMode", false, SmartCleanupMode::Basic,
                   LanguageModelAvailability::unavailable(Reason::AppleIntelligenceNotEnabled), false},
        NoticeCase{"ExactMode", false, SmartCleanupMode::Exact,
                   LanguageModelAvailability::unavailable(Reason::AppleIntelligenceNotEnabled), false},
        NoticeCase{"DeviceNotEligible", false, SmartCleanupMode::Smart,
                   LanguageModelAvailability::unavailable(Reason::DeviceNotEligible), false},
        NoticeCase{"ModelNotReady", false, SmartCleanupMode::Smart,
                   LanguageModelAvailability::unavailable(Reason::ModelNotReady), false},
        NoticeCase{"ModelAvailable", false, SmartCleanupMode::Smart, LanguageModelAvailability::available(),
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

struct AppDelegateNoticeButtonsTest : AppDelegateTest {
    AppDelegateNoticeButtonsTest() {
        h.model.current = LanguageModelAvailability::unavailable(
            LanguageModelUnavailableReason::AppleIntelligenceNotEnabled);
    }
};

TEST_F(AppDelegateNoticeButtonsTest, TextsAndShownOnlyOnceEvenAcrossLaunches) {
    h.launch();
    ASSERT_EQ(h.alerts.shown.size(), 1u);
    const Alert& alert = h.alerts.shown[0];
    EXPECT_EQ(alert.style, AlertStyle::Informational);
    EXPECT_EQ(alert.iconSymbol, std::nullopt);
    EXPECT_EQ(alert.message, kNoticeMessage);
    EXPECT_EQ(alert.informativeText,
              "Smart Cleanup runs a language model entirely on your computer. You can turn "
              "it on now, or use Talvora's instant Basic Cleanup instead.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Open Settings", "Use Basic", "Not Now"}));

    h.delegate->showAppleIntelligenceReadinessIfNeeded();
    EXPECT_EQ(h.alerts.shown.size(), 1u);

    // The next launch reads the same defaults.
    AppDelegateHarness next;
    next.model.current = h.model.current;
    for (const auto& [key, value] : h.defaults.snapshot()) next.defaults.set(key, value);
    next.launch();
    EXPECT_THAT(next.alerts.shown, IsEmpty());
}

// The language model is chosen in our own settings: the button opens them there, never another
// platform's settings program.
TEST_F(AppDelegateNoticeButtonsTest, OpenSettingsOpensVoiceAndCleanupInTheSettingsWindow) {
    h.alerts.answers = {0};
    h.launch();
    EXPECT_NE(h.shell.lastWindow(WindowContent::Settings), nullptr);
    EXPECT_EQ(h.appState->selectedSettingsTab(), SettingsTab::VoiceCleanup);
    EXPECT_THAT(h.workspace.openedURLs, IsEmpty());
    EXPECT_THAT(h.workspace.openedApplications, IsEmpty());
    EXPECT_EQ(h.appState->smartCleanupMode(), SmartCleanupMode::Smart);
}

TEST_F(AppDelegateNoticeButtonsTest, UseBasicSwitchesToBasicCleanupAndStoresIt) {
    h.alerts.answers = {1};
    h.launch();
    EXPECT_EQ(h.appState->smartCleanupMode(), SmartCleanupMode::Basic);
    EXPECT_EQ(h.defaults.stringValue("smart_cleanup_mode"), "basic");
    EXPECT_THAT(h.workspace.openedURLs, IsEmpty());
}

TEST_F(AppDelegateNoticeButtonsTest, NotNowChangesNothing) {
    h.alerts.answers = {2};
    h.launch();
    EXPECT_EQ(h.appState->smartCleanupMode(), SmartCleanupMode::Smart);
    EXPECT_THAT(h.workspace.openedURLs, IsEmpty());
    EXPECT_THAT(h.workspace.openedApplications, IsEmpty());
    EXPECT_EQ(h.defaults.boolValue(kNoticeSeenKey), true);
}

// ---- Run history that could not be opened ----

struct RunHistoryCase {
    const char* name;
    // "" a healthy folder, "notAFile" a folder where the history file goes, "damaged" a file that is
    // not a database, "locked" another process holds the history, "full" its disk is full.
    const char* store;
    // The alert's message, "" for none.
    const char* alert;
    // What the alert tells the user to do about it, "" for nothing.
    const char* advice;
    // Whether the log says the session's runs will not be kept.
    bool logsNotKept;
};

class AppDelegateRunHistoryTest : public AppDelegateTest,
                                  public ::testing::WithParamInterface<RunHistoryCase> {
protected:
    ~AppDelegateRunHistoryTest() override {
        if (other) {
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        }
    }
    // False when the case cannot be made here (`whyNot` says why).
    bool prepareStore(const std::string& store, std::string& whyNot) {
        h.paths.dataDirectory = data.path();
        const auto file = data / "PipelineHistory.sqlite";
        if (store == "notAFile") std::filesystem::create_directories(file / "inside");
        if (store == "damaged") testing::writeFile(file, "these are not the rows you are looking for");
        if (store == "locked") {
            EXPECT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        if (store == "full") {
            disk.emplace(data.path(), 256 * 1024);
            if (disk->whyNot()) {
                whyNot = *disk->whyNot();
                return false;
            }
            disk->fill();
        }
        return true;
    }
    testing::TempDir data;
    std::optional<testing::SmallFileSystem> disk;
    sqlite3* other = nullptr;
};

// The alert names what went wrong and what to do about that, and waits for the user without holding up
// the launch: shortcuts, meeting detection, the selection assistant and the transform shortcuts run.
TEST_P(AppDelegateRunHistoryTest, TellsTheUserOncePerSessionWhyAndWhatToDoAfterTheLaunch) {
    const RunHistoryCase& c = GetParam();
    std::string whyNot;
    if (!prepareStore(c.store, whyNot)) GTEST_SKIP() << whyNot;
    testing::LogCapture log;
    h.make();
    recordEvents();
    h.delegate->applicationDidFinishLaunching();
    EXPECT_THAT(h.alerts.shown, IsEmpty()) << "the launch finishes first";
    h.main.runPending();

    const std::string alert = c.alert;
    EXPECT_EQ(h.alertMessages(), alert.empty() ? std::vector<std::string>{} : std::vector{alert});
    if (!alert.empty()) {
        EXPECT_THAT(events, ::testing::Contains(::testing::StartsWith("alert: " + alert + " +features")));
        const Alert& shown = h.alerts.shown.front();
        EXPECT_EQ(shown.style, AlertStyle::Warning);
        EXPECT_EQ(shown.informativeText.rfind(*h.appState->pipelineHistoryStore().loadProblem(), 0), 0u)
            << shown.informativeText;
        EXPECT_THAT(shown.informativeText, ::testing::HasSubstr(c.advice));
        // Another copy of the application is the cause only when one holds the history.
        EXPECT_EQ(shown.informativeText.find("another copy") != std::string::npos,
                  std::string(c.store) == "locked")
            << shown.informativeText;
    }
    int notKept = 0;
    for (const auto& record : log.records())
        if (record.message.find("will not be kept") != std::string::npos) ++notKept;
    EXPECT_EQ(notKept, c.logsNotKept ? 1 : 0);

    // Asking again in the same session (finishing a re-run of setup does) shows nothing more.
    EXPECT_FALSE(h.appState->showRunHistoryProblemIfNeeded());
    h.notifications.post(notifications::kShowSetup);
    h.main.runPending();
    h.shell.lastWindow(WindowContent::Setup)->request.onComplete();
    h.main.runPending();
    EXPECT_EQ(h.alerts.shown.size(), alert.empty() ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppDelegateRunHistoryTest,
    ::testing::Values(
        RunHistoryCase{"Healthy", "", "", "", false},
        RunHistoryCase{"CannotBeOpened", "notAFile", "Dictations of this session will not be kept",
                       "Move it out of the way, then open", true},
        RunHistoryCase{"HeldByAnotherCopy", "locked", "Dictations of this session will not be kept",
                       "Quit every copy of", true},
        RunHistoryCase{"DiskFull", "full", "Dictations of this session will not be kept",
                       "is full. Free some space on it, then open", true},
        RunHistoryCase{"DamagedAndStartedOver", "damaged", "The run history was started over", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppDelegateTest, RunHistoryProblemWaitsUntilFirstSetupIsFinished) {
    testing::TempDir data;
    h.paths.dataDirectory = data.path();
    std::filesystem::create_directories(data / "PipelineHistory.sqlite" / "inside");
    h.launch(false);
    h.main.runPending();
    EXPECT_THAT(h.alerts.shown, IsEmpty());

    h.shell.lastWindow(WindowContent::Setup)->request.onComplete();
    h.main.runPending();
    EXPECT_THAT(h.alertMessages(), ElementsAre("Dictations of this session will not be kept"));
}

// ---- Windows ----

struct WindowCase {
    const char* name;
    WindowContent content;
    double width, height, minWidth, minHeight;
    std::string title;
};

class AppDelegateWindowTest : public AppDelegateTest, public ::testing::WithParamInterface<WindowCase> {
protected:
    void show(WindowContent content) {
        switch (content) {
        case WindowContent::Setup: h.delegate->showSetupWindow(); break;
        case WindowContent::Settings: h.delegate->showSettingsWindow(); break;
        case WindowContent::Dashboard: h.delegate->showDashboardWindow(); break;
        }
    }
    const std::shared_ptr<Window>& field(WindowContent content) {
        switch (content) {
        case WindowContent::Setup: return h.delegate->setupWindow();
        case WindowContent::Settings: return h.delegate->settingsWindow();
        case WindowContent::Dashboard: break;
        }
        return h.delegate->dashboardWindow();
    }
};

TEST_P(AppDelegateWindowTest, OpensWithItsSizesAndMakesTheAppRegular) {
    const WindowCase& c = GetParam();
    h.launch();
    h.main.runPending();
    ASSERT_EQ(h.shell.policy, ActivationPolicy::Accessory);
    const int activations = h.shell.activations;

    show(c.content);

    ASSERT_EQ(h.shell.windows.size(), 1u);
    auto window = h.shell.windows[0];
    const WindowRequest& request = window->request;
    EXPECT_EQ(request.content, c.content);
    EXPECT_EQ(request.title, c.title);
    EXPECT_DOUBLE_EQ(request.contentWidth, c.width);
    EXPECT_DOUBLE_EQ(request.contentHeight, c.height);
    EXPECT_DOUBLE_EQ(request.minimumWidth, c.minWidth);
    EXPECT_DOUBLE_EQ(request.minimumHeight, c.minHeight);
    const bool setup = c.content == WindowContent::Setup;
    EXPECT_TRUE(request.closable);
    // Every window may be made smaller, down to a size a tile on a small screen gives.
    EXPECT_TRUE(request.resizable);
    EXPECT_LE(request.minimumWidth, 400);
    EXPECT_LE(request.minimumHeight, 440);
    EXPECT_EQ(request.miniaturizable, !setup);
    EXPECT_TRUE(window->centered);
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(field(c.content), window);
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Regular);
    EXPECT_EQ(h.shell.activations, activations + 1);

    // Closing it, the only window, returns to the accessory policy and lets go of it.
    window->userClose();
    h.main.runPending();
    EXPECT_EQ(field(c.content), nullptr);
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Accessory);
}

INSTANTIATE_TEST_SUITE_P(Table, AppDelegateWindowTest,
                         ::testing::Values(WindowCase{"Setup", WindowContent::Setup, 520, 620, 380, 440,
                                                      "Set Up " + AppName::displayName()},
                                           WindowCase{"Settings", WindowContent::Settings, 860, 620, 390, 400,
                                                      AppName::displayName() + " Settings"},
                                           WindowCase{"Dashboard", WindowContent::Dashboard, 960, 620, 360,
                                                      400, AppName::displayName()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppDelegateTest, ShowingAnOpenWindowAgainBringsItForwardInsteadOfMakingAnother) {
    h.launch();
    h.delegate->showSettingsWindow();
    h.delegate->showDashboardWindow();
    const int activations = h.shell.activations;
    h.delegate->showSettingsWindow();
    h.delegate->showDashboardWindow();
    ASSERT_EQ(h.shell.windows.size(), 2u);
    for (const auto& window : h.shell.windows) EXPECT_EQ(window->frontCount, 2);
    EXPECT_EQ(h.shell.activations, activations + 2);
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Regular);
}

TEST_F(AppDelegateTest, DockIconStaysUntilTheLastWindowCloses) {
    h.launch();
    h.delegate->showDashboardWindow();
    h.delegate->showSettingsWindow();
    auto dashboard = h.shell.lastWindow(WindowContent::Dashboard);
    auto settings = h.shell.lastWindow(WindowContent::Settings);

    dashboard->userClose();
    h.main.runPending();
    EXPECT_EQ(h.delegate->dashboardWindow(), nullptr);
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Regular);

    settings->userClose();
    h.main.runPending();
    EXPECT_EQ(h.delegate->settingsWindow(), nullptr);
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Accessory);

    // A closed window is not brought back: showing it again makes a new one.
    h.delegate->showSettingsWindow();
    EXPECT_NE(h.delegate->settingsWindow(), settings);
    EXPECT_EQ(h.shell.windows.size(), 3u);
}

TEST_F(AppDelegateTest, AnOpenSetupWindowKeepsTheDockIconWhenSettingsClose) {
    h.launch(false);
    h.delegate->showSettingsWindow();
    h.shell.lastWindow(WindowContent::Settings)->userClose();
    h.main.runPending();
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Regular);
}

TEST_F(AppDelegateTest, SetupClosedUnfinishedAtFirstLaunchNoLongerCountsAsOpen) {
    h.launch(false);
    h.shell.lastWindow(WindowContent::Setup)->userClose();
    h.main.runPending();
    EXPECT_EQ(h.delegate->setupWindow(), nullptr);
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Accessory);
    EXPECT_FALSE(h.appState->hasCompletedSetup());

    // Settings opened and closed afterwards take the Dock icon away again.
    h.delegate->showSettingsWindow();
    h.shell.lastWindow(WindowContent::Settings)->userClose();
    h.main.runPending();
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Accessory);
}

// ---- Completing and re-running setup ----

TEST_F(AppDelegateTest, CompleteSetupStartsServicesOpensTheDashboardAndSkipsTheLaunchChecks) {
    h.permissions.accessibilityTrusted = false;
    h.defaults.set(kLastRunKey, std::string("1.0.0"));
    h.model.current =
        LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::AppleIntelligenceNotEnabled);
    h.launch(false);
    h.main.runPending();
    recordEvents();
    auto setup = h.shell.lastWindow(WindowContent::Setup);
    ASSERT_NE(setup, nullptr);

    setup->request.onComplete();

    // No permissions-lost alert and no notice: only the generic accessibility alert.
    EXPECT_THAT(events,
                ElementsAre("hotkeys", "accessibility poll", std::string("alert: ") + kAccessibilityAlert));
    EXPECT_TRUE(h.appState->hasCompletedSetup());
    EXPECT_EQ(h.defaults.boolValue("hasCompletedSetup"), true);
    EXPECT_TRUE(setup->closed);
    EXPECT_EQ(h.delegate->setupWindow(), nullptr);
    EXPECT_EQ(h.defaults.stringValue(kLastRunKey), "1.4.0");
    EXPECT_EQ(h.coordinator.startCount(), 1);
    ASSERT_NE(h.delegate->dashboardWindow(), nullptr);
    EXPECT_TRUE(h.delegate->dashboardWindow()->isVisible());
    EXPECT_FALSE(h.updates.isCheckingPeriodically());

    h.main.runPending();
    EXPECT_TRUE(h.updates.isCheckingPeriodically());
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Regular);
    EXPECT_FALSE(h.appState->accessibilityLostAfterUpdate());
    h.bundle.buildTag = "v1.4.0"; // automatic checks run in tagged builds only
    h.main.advance(5);
    EXPECT_EQ(h.updateChecks, 1);
}

TEST_F(AppDelegateTest, CompleteSetupWhenTrustedShowsNoAlert) {
    h.launch(false);
    h.shell.lastWindow(WindowContent::Setup)->request.onComplete();
    EXPECT_THAT(h.alerts.shown, IsEmpty());
}

struct AppDelegateRerunTest : AppDelegateTest {
    // A launch with setup complete and accessibility still missing, so the permission poll runs.
    AppDelegateRerunTest() {
        h.permissions.accessibilityTrusted = false;
        h.launch();
        h.main.runPending();
        recordEvents();
    }
    std::shared_ptr<FakeWindow> rerun() {
        h.notifications.post(notifications::kShowSetup);
        h.main.runPending();
        return h.shell.lastWindow(WindowContent::Setup);
    }
};

TEST_F(AppDelegateRerunTest, RerunStopsServicesAndClosingUnfinishedRestoresThem) {
    ASSERT_TRUE(h.appState->accessibilityTimer.isValid());
    auto setup = rerun();
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(setup->visible);
    EXPECT_FALSE(h.appState->hasCompletedSetup());
    EXPECT_FALSE(h.appState->accessibilityTimer.isValid());
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Regular);
    EXPECT_THAT(events, IsEmpty());

    setup->userClose();
    h.main.runPending();

    EXPECT_TRUE(h.appState->hasCompletedSetup());
    EXPECT_EQ(h.defaults.boolValue("hasCompletedSetup"), true);
    EXPECT_THAT(events, ElementsAre("hotkeys +features +updates", "accessibility poll +features +updates"));
    EXPECT_TRUE(h.appState->accessibilityTimer.isValid());
    EXPECT_EQ(h.delegate->setupWindow(), nullptr);
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Accessory);
}

TEST_F(AppDelegateRerunTest, ClosingUnfinishedSetupKeepsTheDockIconWhileTheDashboardIsOpen) {
    h.delegate->showDashboardWindow();
    rerun()->userClose();
    h.main.runPending();
    EXPECT_TRUE(h.appState->hasCompletedSetup());
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Regular);

    h.shell.lastWindow(WindowContent::Dashboard)->userClose();
    h.main.runPending();
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Accessory);
}

TEST_F(AppDelegateRerunTest, FinishingTheRerunGoesThroughCompleteSetupOnly) {
    auto setup = rerun();
    setup->request.onComplete();
    h.main.runPending();
    EXPECT_TRUE(h.appState->hasCompletedSetup());
    EXPECT_EQ(h.delegate->setupWindow(), nullptr);
    // Services started once by completeSetup, not again by the close handler.
    EXPECT_THAT(events, ElementsAre("hotkeys +features +updates", "accessibility poll +features +updates",
                                    std::string("alert: ") + kAccessibilityAlert + " +features +updates"));
    EXPECT_EQ(h.coordinator.startCount(), 2);
    EXPECT_NE(h.delegate->dashboardWindow(), nullptr);
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Regular);
}

TEST_F(AppDelegateRerunTest, RerunWhileSetupIsVisibleOnlyBringsItForward) {
    auto setup = rerun();
    const size_t windows = h.shell.windows.size();
    const int activations = h.shell.activations;
    rerun();
    EXPECT_EQ(h.shell.windows.size(), windows);
    EXPECT_EQ(setup->frontCount, 2);
    EXPECT_EQ(h.shell.activations, activations + 1);
    EXPECT_EQ(h.delegate->setupWindow(), setup);
}

TEST_F(AppDelegateTest, RerunBeforeSetupWasEverCompletedRestoresNothingOnClose) {
    h.launch(false);
    h.shell.lastWindow(WindowContent::Setup)->userClose();
    h.main.runPending();
    recordEvents();

    h.notifications.post(notifications::kShowSetup);
    h.main.runPending();
    auto setup = h.shell.lastWindow(WindowContent::Setup);
    EXPECT_EQ(h.shell.windows.size(), 2u);
    setup->userClose();
    h.main.runPending();

    EXPECT_FALSE(h.appState->hasCompletedSetup());
    EXPECT_THAT(events, IsEmpty());
    EXPECT_EQ(h.delegate->setupWindow(), nullptr);
    EXPECT_EQ(h.shell.policy, ActivationPolicy::Accessory);
}

// ---- Reopen, notifications, termination ----

struct ReopenCase {
    const char* name;
    bool setupComplete;
    bool hasVisibleWindows;
    bool opensDashboard;
};

class AppDelegateReopenTest : public AppDelegateTest, public ::testing::WithParamInterface<ReopenCase> {};

TEST_P(AppDelegateReopenTest, ReopenOpensTheDashboardOnlyWhenNothingIsVisibleAfterSetup) {
    h.launch(GetParam().setupComplete);
    h.main.runPending();
    const size_t before = h.shell.windows.size();
    EXPECT_TRUE(h.delegate->applicationShouldHandleReopen(GetParam().hasVisibleWindows));
    EXPECT_EQ(h.delegate->dashboardWindow() != nullptr, GetParam().opensDashboard);
    EXPECT_EQ(h.shell.windows.size(), before + (GetParam().opensDashboard ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Table, AppDelegateReopenTest,
                         ::testing::Values(ReopenCase{"SetupCompleteNothingVisible", true, false, true},
                                           ReopenCase{"SetupCompleteWindowVisible", true, true, false},
                                           ReopenCase{"SetupIncomplete", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppDelegateTest, WithoutAStatusAreaReopeningBringsBackASetupClosedUnfinished) {
    h.statusBar.statusArea = false;
    h.launch(false);
    h.main.runPending();
    h.shell.lastWindow(WindowContent::Setup)->userClose();
    h.main.runPending();
    ASSERT_EQ(h.delegate->setupWindow(), nullptr);
    h.delegate->applicationShouldHandleReopen(false);
    ASSERT_NE(h.delegate->setupWindow(), nullptr);
    EXPECT_TRUE(h.delegate->setupWindow()->isVisible());
    EXPECT_EQ(h.delegate->dashboardWindow(), nullptr);
    // Asked again while it is open: the same window, in front.
    const size_t windows = h.shell.windows.size();
    h.delegate->handleLaunchRequest(LaunchRequest::Reopen);
    EXPECT_EQ(h.shell.windows.size(), windows);
}

TEST_F(AppDelegateTest, ALaterLaunchsRequestsOpenTheDashboardOrStartAndStopADictation) {
    // A microphone to dictate with: the fakes list none unless told.
    h.dictation.devices.setDevices({{{"built-in", "Built-in Microphone"}, AudioTransportType::kBuiltIn}},
                                   "built-in");
    h.launch();
    h.main.runPending();
    h.delegate->handleLaunchRequest(LaunchRequest::Reopen);
    ASSERT_NE(h.delegate->dashboardWindow(), nullptr);
    // The dashboard hidden behind other windows comes to the front again, not a second one.
    auto dashboard = std::static_pointer_cast<FakeWindow>(h.delegate->dashboardWindow());
    dashboard->visible = false;
    const size_t windows = h.shell.windows.size();
    h.delegate->handleLaunchRequest(LaunchRequest::Reopen);
    EXPECT_EQ(h.shell.windows.size(), windows);
    EXPECT_TRUE(dashboard->visible);

    h.delegate->handleLaunchRequest(LaunchRequest::ToggleDictation);
    h.main.runPending();
    EXPECT_TRUE(h.appState->isRecording());
    h.delegate->handleLaunchRequest(LaunchRequest::ToggleDictation);
    h.main.advance(5);
    EXPECT_FALSE(h.appState->isRecording());
}

// The desktop's activation token of a later launch goes with the window that launch shows: the
// dashboard's activation carries it, whether the dashboard opens or was open behind other windows. A
// dictation toggled by a launch activates nothing, and no token is left over for a later activation.
TEST_F(AppDelegateTest, ALaterLaunchsActivationTokenGoesWithTheWindowItShows) {
    h.dictation.devices.setDevices({{{"built-in", "Built-in Microphone"}, AudioTransportType::kBuiltIn}},
                                   "built-in");
    h.launch();
    h.main.runPending();
    h.shell.activationTokens.clear();
    h.delegate->handleLaunchRequest(LaunchRequest::Reopen, "first_TIME1");
    ASSERT_NE(h.delegate->dashboardWindow(), nullptr);
    EXPECT_EQ(h.shell.activationTokens, std::vector<std::string>{"first_TIME1"});

    h.shell.activationTokens.clear();
    h.delegate->handleLaunchRequest(LaunchRequest::Reopen, "second_TIME2");
    EXPECT_EQ(h.shell.activationTokens, std::vector<std::string>{"second_TIME2"});

    h.shell.activationTokens.clear();
    h.delegate->handleLaunchRequest(LaunchRequest::ToggleDictation, "toggle_TIME3");
    h.main.runPending();
    EXPECT_TRUE(h.appState->isRecording());
    EXPECT_THAT(h.shell.activationTokens, ::testing::Not(::testing::Contains("toggle_TIME3")));
    EXPECT_TRUE(h.shell.pendingActivationToken.empty()) << "a token left for the next activation";
    h.delegate->handleLaunchRequest(LaunchRequest::ToggleDictation);
    h.main.advance(5);
    // A launch without a token activates without one.
    h.shell.activationTokens.clear();
    h.delegate->handleLaunchRequest(LaunchRequest::Reopen);
    EXPECT_EQ(h.shell.activationTokens, std::vector<std::string>{""});
}

TEST_F(AppDelegateTest, BeforeSetupIsCompleteTheToggleRequestDictatesNothing) {
    h.launch(false);
    h.main.runPending();
    h.delegate->handleLaunchRequest(LaunchRequest::ToggleDictation);
    h.main.runPending();
    EXPECT_FALSE(h.appState->isRecording());
    EXPECT_NE(h.delegate->setupWindow(), nullptr);
}

TEST_F(AppDelegateTest, WindowNotificationsOpenTheirWindowsOnTheMainQueue) {
    h.launch();
    h.main.runPending();
    h.notifications.post(notifications::kShowSettings);
    h.notifications.post(notifications::kShowDashboard);
    EXPECT_TRUE(h.shell.windows.empty());
    h.main.runPending();
    EXPECT_NE(h.delegate->settingsWindow(), nullptr);
    EXPECT_NE(h.delegate->dashboardWindow(), nullptr);
    EXPECT_EQ(h.delegate->setupWindow(), nullptr);

    h.notifications.post(notifications::kShowSetup);
    h.main.runPending();
    EXPECT_NE(h.delegate->setupWindow(), nullptr);
    EXPECT_FALSE(h.appState->hasCompletedSetup());
}

TEST_F(AppDelegateTest, NotificationsAreIgnoredOnceTheDelegateIsGone) {
    h.launch();
    h.delegate.reset();
    h.notifications.post(notifications::kShowDashboard);
    h.main.runPending();
    EXPECT_TRUE(h.shell.windows.empty());
}

TEST_F(AppDelegateTest, TerminationStopsTheOptionalFeatures) {
    h.launch();
    EXPECT_TRUE(h.meetingDetector.running) << "the launch switches meeting detection on";
    h.delegate->applicationWillTerminate();
    EXPECT_FALSE(h.meetingDetector.running);
}

} // namespace
} // namespace talvora
