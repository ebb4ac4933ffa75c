#include "app/AppName.h"
#include "app/AppState.h"
#include "app/FakeAppServices.h"

#include "foundation/ManualScheduler.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeAlertPresenter.h"
#include "platform/fake/FakeLoginItemService.h"
#include "platform/fake/FakePermissionService.h"
#include "platform/fake/FakeWorkspace.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talvora {
namespace {

const std::string kMicrophonePane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
const std::string kAccessibilityPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
const std::string kScreenCapturePane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

using Strings = std::vector<std::string>;

class AppStatePermissionsTest : public ::testing::Test, protected testing::FakeAppServices {
protected:
    std::unique_ptr<AppState> state;

    AppState& start() {
        state = std::make_unique<AppState>(makeServices());
        return *state;
    }
};

// Collects the answers a completion receives.
struct Answers {
    std::vector<bool> values;
    std::vector<std::thread::id> threads;
    std::function<void(bool)> completion() {
        return [this](bool granted) {
            values.push_back(granted);
            threads.push_back(std::this_thread::get_id());
        };
    }
};

// ---- Accessibility and screen-recording poll ----

TEST_F(AppStatePermissionsTest, PollWithBothPermissionsPresentPublishesAndLeavesNoTimer) {
    permissions.accessibilityTrusted = false;
    permissions.screenCapture = false;
    AppState& s = start();
    s.accessibilityLostAfterUpdate.set(true);
    permissions.accessibilityTrusted = true;
    permissions.screenCapture = true;

    s.startAccessibilityPolling();

    EXPECT_TRUE(s.hasAccessibility());
    EXPECT_TRUE(s.hasScreenRecordingPermission());
    EXPECT_FALSE(s.accessibilityLostAfterUpdate());
    EXPECT_FALSE(s.accessibilityTimer.isValid());
    EXPECT_EQ(main.pendingCount(), 0u);
}

TEST_F(AppStatePermissionsTest, PollRunsEveryTwoSecondsUntilScreenRecordingIsGranted) {
    permissions.screenCapture = false;
    AppState& s = start();
    s.accessibilityLostAfterUpdate.set(true);

    s.startAccessibilityPolling();
    EXPECT_FALSE(s.accessibilityLostAfterUpdate()); // cleared by the first trusted check
    EXPECT_TRUE(s.accessibilityTimer.isValid());
    int checks = permissions.accessibilityChecks;

    main.advance(1.9);
    EXPECT_EQ(permissions.accessibilityChecks, checks);
    main.advance(0.1);
    EXPECT_EQ(permissions.accessibilityChecks, checks + 1);

    // Trust lost and regained while polling: the flag follows every tick.
    permissions.accessibilityTrusted = false;
    main.advance(2.0);
    EXPECT_FALSE(s.hasAccessibility());
    permissions.accessibilityTrusted = true;
    main.advance(2.0);
    EXPECT_TRUE(s.hasAccessibility());

    // However long screen recording stays missing, the poll goes on, never prompting or alerting.
    main.advance(600.0);
    EXPECT_EQ(permissions.accessibilityChecks, checks + 3 + 300);
    EXPECT_EQ(main.pendingCount(), 1u);
    EXPECT_EQ(permissions.accessibilityPrompts, 0);
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(workspace.openedURLs.empty());

    permissions.screenCapture = true;
    main.advance(2.0);
    EXPECT_TRUE(s.hasScreenRecordingPermission());
    EXPECT_FALSE(s.accessibilityTimer.isValid());
    EXPECT_EQ(main.pendingCount(), 0u);
    checks = permissions.accessibilityChecks;
    main.advance(10.0);
    EXPECT_EQ(permissions.accessibilityChecks, checks);
}

TEST_F(AppStatePermissionsTest, PollClearsLostAccessibilityOnTheFirstTrustedTick) {
    permissions.accessibilityTrusted = false;
    AppState& s = start();
    s.accessibilityLostAfterUpdate.set(true);

    s.startAccessibilityPolling();
    main.advance(4.0);
    EXPECT_FALSE(s.hasAccessibility());
    EXPECT_TRUE(s.accessibilityLostAfterUpdate()); // the poll only ever clears it

    permissions.accessibilityTrusted = true;
    main.advance(2.0);
    EXPECT_TRUE(s.hasAccessibility());
    EXPECT_FALSE(s.accessibilityLostAfterUpdate());
    EXPECT_FALSE(s.accessibilityTimer.isValid()); // screen recording was there all along
}

TEST_F(AppStatePermissionsTest, StartingThePollAgainLeavesExactlyOneTimer) {
    permissions.accessibilityTrusted = false;
    permissions.screenCapture = false;
    AppState& s = start();
    s.startAccessibilityPolling();
    main.advance(1.0);
    s.startAccessibilityPolling();
    EXPECT_EQ(main.pendingCount(), 1u);

    // One tick every two seconds from the second start on (at 3 and 5), none at 2 from the first timer.
    int checks = permissions.accessibilityChecks;
    main.advance(1.5);
    EXPECT_EQ(permissions.accessibilityChecks, checks);
    main.advance(2.5);
    EXPECT_EQ(permissions.accessibilityChecks, checks + 2);
}

TEST_F(AppStatePermissionsTest, PollEndsWithTheController) {
    permissions.screenCapture = false;
    start().startAccessibilityPolling();
    state.reset();
    EXPECT_EQ(main.pendingCount(), 0u);
    EXPECT_NO_FATAL_FAILURE(main.advance(10.0));
}

// ---- Microphone access ----

TEST_F(AppStatePermissionsTest, AuthorizedMicrophoneAnswersTrueOnlyAfterTheCallReturned) {
    AppState& s = start();
    Answers answers;
    s.requestMicrophoneAccess(answers.completion());
    EXPECT_TRUE(answers.values.empty());

    main.runPending();
    EXPECT_EQ(answers.values, std::vector<bool>{true});
    EXPECT_TRUE(permissions.pendingMicrophoneRequests.empty());
    EXPECT_TRUE(workspace.openedURLs.empty());
}

TEST_F(AppStatePermissionsTest, DeniedOrRestrictedMicrophoneOpensItsPaneAndAnswersFalse) {
    for (auto status : {MicrophoneAuthorization::Denied, MicrophoneAuthorization::Restricted}) {
        SCOPED_TRACE(static_cast<int>(status));
        workspace.openedURLs.clear();
        permissions.microphone = status;
        AppState& s = start();
        Answers answers;
        s.requestMicrophoneAccess(answers.completion());
        EXPECT_EQ(workspace.openedURLs, Strings{kMicrophonePane}); // at once
        EXPECT_TRUE(answers.values.empty());

        main.runPending();
        EXPECT_EQ(answers.values, std::vector<bool>{false});
        EXPECT_TRUE(permissions.pendingMicrophoneRequests.empty());
    }
}

TEST_F(AppStatePermissionsTest, FirstTimePromptAnswerIsDeliveredOnTheMainScheduler) {
    for (bool granted : {true, false}) {
        SCOPED_TRACE(granted);
        permissions.microphone = MicrophoneAuthorization::NotDetermined;
        permissions.pendingMicrophoneRequests.clear();
        AppState& s = start();
        Answers answers;
        s.requestMicrophoneAccess(answers.completion());
        ASSERT_EQ(permissions.pendingMicrophoneRequests.size(), 1u);
        main.runPending();
        EXPECT_TRUE(answers.values.empty()); // still waiting for the user

        // The platform answers on a thread of its own.
        std::thread platform(
            [answer = permissions.pendingMicrophoneRequests[0], granted] { answer(granted); });
        platform.join();
        EXPECT_TRUE(answers.values.empty());

        main.runPending();
        EXPECT_EQ(answers.values, std::vector<bool>{granted});
        EXPECT_EQ(answers.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
        // A refusal at the prompt opens no pane; neither does a grant.
        EXPECT_TRUE(workspace.openedURLs.empty());
    }
}

TEST_F(AppStatePermissionsTest, PromptAnswerStillReachesTheCallerAfterTheControllerIsGone) {
    permissions.microphone = MicrophoneAuthorization::NotDetermined;
    Answers answers;
    start().requestMicrophoneAccess(answers.completion());
    state.reset();

    permissions.pendingMicrophoneRequests.at(0)(true);
    main.runPending();
    EXPECT_EQ(answers.values, std::vector<bool>{true});
}

// ---- Screen recording ----

TEST_F(AppStatePermissionsTest, DeniedScreenRecordingIsPublishedTwiceAndOpensItsPaneOnce) {
    permissions.screenCapture = false;
    AppState& s = start();
    std::vector<bool> published;
    Connection c = s.hasScreenRecordingPermission.observe([&](bool v) { published.push_back(v); });

    s.requestScreenCapturePermission();
    EXPECT_EQ(published, std::vector<bool>{false});
    ASSERT_EQ(permissions.pendingScreenCaptureRequests.size(), 1u);
    EXPECT_TRUE(workspace.openedURLs.empty());

    permissions.pendingScreenCaptureRequests[0]();
    EXPECT_TRUE(workspace.openedURLs.empty()); // only on the main scheduler
    main.runPending();
    EXPECT_EQ(published, (std::vector<bool>{false, false}));
    EXPECT_EQ(workspace.openedURLs, Strings{kScreenCapturePane});
}

TEST_F(AppStatePermissionsTest, ScreenRecordingGrantedAtThePromptOpensNoPane) {
    permissions.screenCapture = false;
    AppState& s = start();
    s.requestScreenCapturePermission();
    EXPECT_FALSE(s.hasScreenRecordingPermission());

    permissions.screenCapture = true;
    permissions.pendingScreenCaptureRequests.at(0)();
    main.runPending();
    EXPECT_TRUE(s.hasScreenRecordingPermission());
    EXPECT_TRUE(workspace.openedURLs.empty());
}

TEST_F(AppStatePermissionsTest, ScreenRecordingAnswerAfterTheControllerIsGoneDoesNothing) {
    permissions.screenCapture = false;
    start().requestScreenCapturePermission();
    state.reset();
    permissions.pendingScreenCaptureRequests.at(0)();
    main.runPending();
    EXPECT_TRUE(workspace.openedURLs.empty());
}

// ---- Alerts ----

TEST_F(AppStatePermissionsTest, AccessibilityAlertTexts) {
    start().showAccessibilityAlert();
    ASSERT_EQ(alerts.shown.size(), 1u);
    const Alert& alert = alerts.shown[0];
    const std::string& name = AppName::displayName();
    EXPECT_EQ(alert.style, AlertStyle::Critical);
    EXPECT_EQ(alert.iconSymbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(alert.message, "Accessibility Permission Required");
    EXPECT_EQ(alert.informativeText, name +
                                         " reads and types into other applications through the desktop's "
                                         "accessibility interface, which is switched off.\n\nTurn it on here, "
                                         "or under Accessibility in your desktop's settings.");
    EXPECT_EQ(alert.buttons, (Strings{"Turn On", "Dismiss"}));
}

TEST_F(AppStatePermissionsTest, MicrophoneAlertTexts) {
    start().showMicrophonePermissionAlert();
    ASSERT_EQ(alerts.shown.size(), 1u);
    const Alert& alert = alerts.shown[0];
    const std::string& name = AppName::displayName();
    EXPECT_EQ(alert.style, AlertStyle::Critical);
    EXPECT_EQ(alert.iconSymbol, "mic.fill");
    EXPECT_EQ(alert.message, "Microphone Permission Required");
    EXPECT_EQ(alert.informativeText,
              name +
                  " cannot record audio without Microphone access.\n\n"
                  "Open your desktop's privacy settings and allow microphone access for " +
                  name + ".");
    EXPECT_EQ(alert.buttons, (Strings{"Open Settings", "Dismiss"}));
}

TEST_F(AppStatePermissionsTest, AccessibilityAlertButtons) {
    struct Case {
        const char* name;
        int button;
        bool trustedAfterPrompt;
        int prompts;
        Strings opened;
    };
    const Case cases[] = {
        {"open, still untrusted", 0, false, 1, {kAccessibilityPane}},
        {"open, the system prompt reports trust", 0, true, 1, {}},
        {"dismiss", 1, false, 0, {}},
        {"closed without a button", -1, false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        permissions.accessibilityTrusted = false;
        permissions.trustAfterPrompt = c.trustedAfterPrompt;
        permissions.accessibilityPrompts = 0;
        workspace.openedURLs.clear();
        alerts.answers = {c.button};
        start().showAccessibilityAlert();
        EXPECT_EQ(permissions.accessibilityPrompts, c.prompts);
        EXPECT_EQ(workspace.openedURLs, c.opened);
    }
}

TEST_F(AppStatePermissionsTest, MicrophoneAlertButtons) {
    const std::pair<int, Strings> cases[] = {{0, {kMicrophonePane}}, {1, {}}, {-1, {}}};
    for (const auto& [button, opened] : cases) {
        SCOPED_TRACE(button);
        workspace.openedURLs.clear();
        alerts.answers = {button};
        start().showMicrophonePermissionAlert();
        EXPECT_EQ(workspace.openedURLs, opened);
        EXPECT_EQ(permissions.accessibilityPrompts, 0);
    }
}

TEST_F(AppStatePermissionsTest, PaneAddressIsTheBaseFollowedByThePaneName) {
    AppState& s = start();
    s.openPrivacySettingsPane("Privacy_Accessibility");
    s.openPrivacySettingsPane("Privacy_ScreenCapture");
    EXPECT_EQ(workspace.openedURLs, (Strings{kAccessibilityPane, kScreenCapturePane}));
}

// ---- Launch at login ----

TEST_F(AppStatePermissionsTest, LaunchAtLoginStartsAsTheServiceReportsWithoutRegistering) {
    const std::pair<LoginItemStatus, bool> cases[] = {{LoginItemStatus::Enabled, true},
                                                      {LoginItemStatus::NotRegistered, false},
                                                      {LoginItemStatus::RequiresApproval, false},
                                                      {LoginItemStatus::NotFound, false}};
    for (const auto& [status, on] : cases) {
        SCOPED_TRACE(static_cast<int>(status));
        loginItems.currentStatus = status;
        EXPECT_EQ(start().launchAtLogin(), on);
        EXPECT_TRUE(loginItems.calls.empty());
    }
}

TEST_F(AppStatePermissionsTest, LaunchAtLoginFollowsTheServiceWhenARegistrationChangeFails) {
    struct Case {
        const char* name;
        LoginItemStatus status;
        bool failRegister;
        bool failUnregister;
        bool assigned;
        Strings calls;
        bool flag;
    };
    const Case cases[] = {
        {"turn on", LoginItemStatus::NotRegistered, false, false, true, {"register"}, true},
        {"turn off", LoginItemStatus::Enabled, false, false, false, {"unregister"}, false},
        {"turn on refused, service off",
         LoginItemStatus::NotRegistered,
         true,
         false,
         true,
         {"register", "unregister"},
         false},
        {"turn on refused, both refused, approval pending",
         LoginItemStatus::RequiresApproval,
         true,
         true,
         true,
         {"register", "unregister"},
         false},
        {"turn on refused but already enabled",
         LoginItemStatus::Enabled,
         true,
         false,
         true,
         {"register"},
         true},
        {"turn off refused, service still on",
         LoginItemStatus::Enabled,
         false,
         true,
         false,
         {"unregister", "register"},
         true},
        {"turn off refused, both refused, service on",
         LoginItemStatus::Enabled,
         true,
         true,
         false,
         {"unregister", "register"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loginItems.currentStatus = c.status;
        loginItems.failRegister = c.failRegister;
        loginItems.failUnregister = c.failUnregister;
        AppState& s = start();
        loginItems.calls.clear();
        std::vector<bool> published;
        Connection observed = s.launchAtLogin.observe([&](bool v) { published.push_back(v); });

        s.launchAtLogin.set(c.assigned);

        EXPECT_EQ(loginItems.calls, c.calls);
        EXPECT_EQ(s.launchAtLogin(), c.flag);
        EXPECT_EQ(published.back(), c.flag);
        EXPECT_TRUE(alerts.shown.empty());
    }
}

TEST_F(AppStatePermissionsTest, RefreshingLaunchAtLoginAdoptsTheServiceState) {
    struct Case {
        const char* name;
        LoginItemStatus atStart;
        LoginItemStatus atRefresh;
        bool failUnregister;
        Strings calls;
        bool flag;
    };
    const Case cases[] = {
        {"waiting for approval",
         LoginItemStatus::Enabled,
         LoginItemStatus::RequiresApproval,
         false,
         {"unregister"},
         false},
        {"waiting for approval, unregistering refused",
         LoginItemStatus::Enabled,
         LoginItemStatus::RequiresApproval,
         true,
         {"unregister"},
         false},
        {"removed elsewhere",
         LoginItemStatus::Enabled,
         LoginItemStatus::NotFound,
         false,
         {"unregister"},
         false},
        {"enabled elsewhere",
         LoginItemStatus::NotRegistered,
         LoginItemStatus::Enabled,
         false,
         {"register"},
         true},
        {"in line", LoginItemStatus::Enabled, LoginItemStatus::Enabled, false, {}, true},
        {"in line, off",
         LoginItemStatus::RequiresApproval,
         LoginItemStatus::RequiresApproval,
         false,
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loginItems.currentStatus = c.atStart;
        loginItems.failUnregister = c.failUnregister;
        AppState& s = start();
        loginItems.calls.clear();
        loginItems.currentStatus = c.atRefresh;

        s.refreshLaunchAtLoginStatus();

        EXPECT_EQ(loginItems.calls, c.calls);
        EXPECT_EQ(s.launchAtLogin(), c.flag);
    }
}

} // namespace
} // namespace talvora
