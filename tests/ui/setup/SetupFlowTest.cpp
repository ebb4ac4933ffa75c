#include "ui/setup/SetupFlow.h"

#include "foundation/ManualScheduler.h"
#include "platform/fake/FakePermissionService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora {
namespace {

class SetupFlowTest : public ::testing::Test {
protected:
    SetupFlowTest() {
        permissions_.microphone = MicrophoneAuthorization::NotDetermined;
        permissions_.accessibilityTrusted = false;
    }

    SetupFlow& flow() {
        if (!flow_) {
            flow_ = std::make_unique<SetupFlow>(SetupFlow::Services{
                scheduler_,
                permissions_,
                [this](std::function<void(bool)> answer) {
                    microphoneRequests_.push_back(std::move(answer));
                },
                [this](const std::string& pane) { openedPanes_.push_back(pane); },
                [this](bool capturing) { capturingCalls_.push_back(capturing); },
                [this] { ++completions_; },
            });
            connection_ = flow_->changed.connect([this] { ++changes_; });
        }
        return *flow_;
    }
    void grantMicrophone() {
        flow().requestMicPermission();
        ASSERT_FALSE(microphoneRequests_.empty());
        microphoneRequests_.back()(true);
    }

    ManualScheduler scheduler_;
    FakePermissionService permissions_;
    std::vector<std::function<void(bool)>> microphoneRequests_;
    std::vector<std::string> openedPanes_;
    std::vector<bool> capturingCalls_;
    int completions_ = 0;
    int changes_ = 0;
    std::unique_ptr<SetupFlow> flow_;
    Connection connection_;
};

TEST_F(SetupFlowTest, StartsAtWelcomeWithFiveStepsAndOnlyAForwardButton) {
    SetupFlow& f = flow();
    EXPECT_EQ(f.currentStep(), SetupStep::Welcome);
    EXPECT_EQ(f.currentStepIndex(), 0);
    EXPECT_EQ(SetupFlow::stepCount(), 5);
    EXPECT_FALSE(f.showsBack());
    EXPECT_TRUE(f.showsContinue());
    EXPECT_FALSE(f.showsGetStarted());
    EXPECT_FALSE(f.showAccessibilityEscapeHatch());
    f.goBack();
    EXPECT_EQ(f.currentStep(), SetupStep::Welcome);
}

TEST_F(SetupFlowTest, PermissionsGateTheWayOn) {
    struct Case {
        bool microphone, accessibility;
        bool canContinue, escapeHatch;
    };
    const Case cases[] = {
        {true, true, true, false},
        {true, false, false, true},
        {false, true, false, false},
        {false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "microphone " << c.microphone << ", accessibility " << c.accessibility);
        flow_.reset();
        permissions_.microphone =
            c.microphone ? MicrophoneAuthorization::Authorized : MicrophoneAuthorization::Denied;
        permissions_.accessibilityTrusted = c.accessibility;
        SetupFlow& f = flow();
        f.appear();
        f.continueForward();
        ASSERT_EQ(f.currentStep(), SetupStep::Permissions);
        EXPECT_EQ(f.canContinueFromCurrentStep(), c.canContinue);
        EXPECT_EQ(f.showAccessibilityEscapeHatch(), c.escapeHatch);
        // Return presses "Continue" only when it is enabled.
        f.pressDefaultButton();
        EXPECT_EQ(f.currentStep(), c.canContinue ? SetupStep::Shortcut : SetupStep::Permissions);
        if (c.canContinue) f.goBack();
        f.continueAnyway();
        EXPECT_EQ(f.currentStep(), c.escapeHatch ? SetupStep::Shortcut : SetupStep::Permissions);
        // The escape hatch belongs to the permissions step only.
        EXPECT_FALSE(f.showAccessibilityEscapeHatch() && f.currentStep() != SetupStep::Permissions);
    }
}

TEST_F(SetupFlowTest, WalksForwardAndBackThroughEveryStep) {
    permissions_.microphone = MicrophoneAuthorization::Authorized;
    permissions_.accessibilityTrusted = true;
    SetupFlow& f = flow();
    f.appear();
    std::vector<SetupStep> seen{f.currentStep()};
    while (f.showsContinue()) {
        f.continueForward();
        seen.push_back(f.currentStep());
    }
    EXPECT_EQ(seen, std::vector<SetupStep>(kAllSetupSteps.begin(), kAllSetupSteps.end()));
    EXPECT_TRUE(f.showsBack());
    EXPECT_TRUE(f.showsGetStarted());
    f.continueForward(); // nothing after the last step
    EXPECT_EQ(f.currentStep(), SetupStep::Ready);
    for (int i = 4; i > 0; --i) {
        f.goBack();
        EXPECT_EQ(f.currentStepIndex(), i - 1);
    }
    EXPECT_EQ(completions_, 0);
}

TEST_F(SetupFlowTest, GetStartedCompletesOnceAndOnlyOnTheLastStep) {
    permissions_.microphone = MicrophoneAuthorization::Authorized;
    permissions_.accessibilityTrusted = true;
    SetupFlow& f = flow();
    f.appear();
    f.getStarted();
    EXPECT_EQ(completions_, 0);
    for (int i = 0; i < 4; ++i) f.pressDefaultButton();
    ASSERT_EQ(f.currentStep(), SetupStep::Ready);
    f.pressDefaultButton();
    f.getStarted();
    EXPECT_EQ(completions_, 1);
}

TEST_F(SetupFlowTest, ThePollFollowsTrustBothWaysWithinOneTickAndStopsWhenTheWindowGoes) {
    permissions_.microphone = MicrophoneAuthorization::Authorized;
    SetupFlow& f = flow();
    f.appear();
    f.continueForward();
    EXPECT_FALSE(f.accessibilityGranted());
    EXPECT_TRUE(f.showAccessibilityEscapeHatch());

    permissions_.accessibilityTrusted = true;
    scheduler_.advance(0.9);
    EXPECT_FALSE(f.accessibilityGranted());
    const int before = changes_;
    scheduler_.advance(0.1);
    EXPECT_TRUE(f.accessibilityGranted());
    EXPECT_TRUE(f.canContinueFromCurrentStep());
    EXPECT_FALSE(f.showAccessibilityEscapeHatch());
    EXPECT_GT(changes_, before);

    permissions_.accessibilityTrusted = false;
    scheduler_.advance(1.0);
    EXPECT_FALSE(f.accessibilityGranted());
    EXPECT_FALSE(f.canContinueFromCurrentStep());

    f.disappear();
    const int checks = permissions_.accessibilityChecks;
    permissions_.accessibilityTrusted = true;
    scheduler_.advance(5);
    EXPECT_EQ(permissions_.accessibilityChecks, checks);
    EXPECT_FALSE(f.accessibilityGranted());
}

TEST_F(SetupFlowTest, AccessibilityNeedsTheDesktopInterfaceSwitchedOnToo) {
    permissions_.accessibilityTrusted = true;
    permissions_.accessibilityInterfaceEnabled = false;
    SetupFlow& f = flow();
    f.appear();
    EXPECT_FALSE(f.accessibilityGranted());
    // The row's button switches it on; the poll shows it.
    f.requestAccessibility();
    EXPECT_EQ(permissions_.accessibilityInterfaceEnableRequests, 1);
    EXPECT_TRUE(openedPanes_.empty()) << "trusted already: no settings to open";
    EXPECT_FALSE(f.accessibilityGranted());
    scheduler_.advance(1.0);
    EXPECT_TRUE(f.accessibilityGranted());
}

TEST_F(SetupFlowTest, AskingForAccessibilityPromptsAndOpensTheSettingsOnlyWhenStillUntrusted) {
    SetupFlow& f = flow();
    f.appear();
    f.requestAccessibility();
    EXPECT_EQ(permissions_.accessibilityPrompts, 1);
    EXPECT_EQ(permissions_.accessibilityInterfaceEnableRequests, 0) << "the interface was on already";
    EXPECT_EQ(openedPanes_, std::vector<std::string>{"Privacy_Accessibility"});
    EXPECT_FALSE(f.accessibilityGranted()) << "only the poll sets it";

    permissions_.trustAfterPrompt = true;
    f.requestAccessibility();
    EXPECT_EQ(openedPanes_.size(), 1u);
}

TEST_F(SetupFlowTest, MicrophoneRowChangesOnlyThroughItsButton) {
    SetupFlow& f = flow();
    f.appear();
    EXPECT_FALSE(f.micPermissionGranted());
    // Allowed elsewhere while the window is open: not polled.
    permissions_.microphone = MicrophoneAuthorization::Authorized;
    scheduler_.advance(3);
    EXPECT_FALSE(f.micPermissionGranted());

    f.requestMicPermission();
    ASSERT_EQ(microphoneRequests_.size(), 1u);
    microphoneRequests_[0](false);
    EXPECT_FALSE(f.micPermissionGranted());
    f.requestMicPermission();
    microphoneRequests_[1](true);
    EXPECT_TRUE(f.micPermissionGranted());
}

TEST_F(SetupFlowTest, AMicrophoneAllowedBeforehandIsGrantedOnAppearAndNeverTakenBack) {
    permissions_.microphone = MicrophoneAuthorization::Authorized;
    SetupFlow& f = flow();
    f.appear();
    EXPECT_TRUE(f.micPermissionGranted());
    permissions_.microphone = MicrophoneAuthorization::Denied;
    f.appear();
    EXPECT_TRUE(f.micPermissionGranted());
}

TEST_F(SetupFlowTest, AnAnswerArrivingAfterTheWindowWentIsIgnored) {
    flow().requestMicPermission();
    auto answer = microphoneRequests_.at(0);
    flow_.reset();
    answer(true); // must not touch the destroyed flow
    SUCCEED();
}

TEST_F(SetupFlowTest, ClosingTheWindowResumesTheShortcutsOnce) {
    SetupFlow& f = flow();
    f.appear();
    f.disappear();
    EXPECT_EQ(capturingCalls_, std::vector<bool>{false});
    // Hidden, then destroyed: the shortcuts are not restarted a second time.
    f.disappear();
    flow_.reset();
    EXPECT_EQ(capturingCalls_, std::vector<bool>{false});
}

ShortcutBinding keyBinding(KeyCode code, const char* display, ShortcutModifiers modifiers) {
    ShortcutBinding b;
    b.keyCode = code;
    b.keyDisplay = display;
    b.modifiers = modifiers;
    b.kind = ShortcutBindingKind::Key;
    return b;
}

TEST(ReadyStepRowsTest, ListsTheShortcutsThatAreSetThenWhereTheTextGoes) {
    const ShortcutBinding off = ShortcutBinding::disabled();
    const ShortcutBinding f5 = keyBinding(96, "F5", ShortcutModifiers::none());
    const ShortcutBinding commandK = keyBinding(40, "K", ShortcutModifiers::command());
    const HowToRow copyLine{"doc.on.clipboard",
                            "Text is typed at your cursor — or offered to copy if no field is focused"};
    struct Case {
        const char* name;
        ShortcutBinding hold, toggle, copyAgain;
        std::vector<HowToRow> rows;
    };
    const Case cases[] = {
        {"all set",
         f5,
         commandK,
         f5,
         {{"keyboard", "Hold " + f5.displayName() + " to record"},
          {"switch.2", "Tap " + commandK.displayName() + " to start and stop"},
          {"arrow.uturn.backward", "Press " + f5.displayName() + " to re-insert your last dictation"},
          copyLine}},
        {"hold disabled",
         off,
         commandK,
         off,
         {{"switch.2", "Tap " + commandK.displayName() + " to start and stop"}, copyLine}},
        {"all disabled", off, off, off, {copyLine}},
    };
    for (const auto& c : cases) EXPECT_EQ(readyStepRows(c.hold, c.toggle, c.copyAgain), c.rows) << c.name;
}

TEST(ReadyStepRowsTest, WhereNothingSeesTheRecordedKeysOnlyWhatStartsADictationIsNamed) {
    const ShortcutBinding f5 = keyBinding(96, "F5", ShortcutModifiers::none());
    const HowToRow copyLine{"doc.on.clipboard",
                            "Text is typed at your cursor — or offered to copy if no field is focused"};
    const HowToRow noIcons{"info.circle",
                           "This desktop shows no status icons: a panel with a system tray adds them"};
    using Route = DesktopShortcutsState::Route;
    using Command = DesktopShortcutsState::CommandShortcut;
    struct Case {
        const char* name;
        DesktopShortcutsState desktop;
        std::optional<bool> statusArea;
        std::vector<HowToRow> rows;
    };
    const Case cases[] = {
        {"the desktop's shortcut, no tray",
         {Route::Unavailable, {}, "", false, Command{true, "Ctrl+Alt+Space", ""}},
         false,
         {{"switch.2", "Press Ctrl+Alt+Space to start and stop"}, noIcons, copyLine}},
        {"nothing, no tray",
         {Route::Unavailable, {}, "", false, Command{}},
         false,
         {{"macwindow", "Start and stop dictation from the Dashboard"}, noIcons, copyLine}},
        {"nothing, a tray",
         {Route::Unavailable, {}, "", false, std::nullopt},
         true,
         {{"macwindow", "Start and stop dictation from the tray icon or the Dashboard"}, copyLine}},
        {"keyboard devices, not known whether there is a tray",
         {Route::InputDevices, {}, "", false, std::nullopt},
         std::nullopt,
         {{"keyboard", "Hold " + f5.displayName() + " to record"}, copyLine}},
        // The desktop's shortcut service: its keys, as the user changed them there, not the recorded F5.
        {"the desktop's keys",
         {Route::DesktopPortal,
          {{"hold", "", "Meta+H"}, {"toggle", "", ""}, {"paste-again", "", "Ctrl+Alt+V"}},
          "",
          true},
         true,
         {{"keyboard", "Hold Meta+H to record"},
          {"arrow.uturn.backward", "Press Ctrl+Alt+V to re-insert your last dictation"},
          copyLine}},
        {"the desktop assigned no dictation key",
         {Route::DesktopPortal, {{"hold", "", ""}, {"toggle", "", ""}}, "", true},
         true,
         {{"keyboard", "No shortcut key assigned: set one in your desktop's keyboard shortcut settings"},
          copyLine}},
        {"the desktop has not answered yet: the recorded key",
         {Route::DesktopPortal, {{"hold", "", ""}}, "", false},
         true,
         {{"keyboard", "Hold " + f5.displayName() + " to record"}, copyLine}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readyStepRows(f5, ShortcutBinding::disabled(), ShortcutBinding::disabled(), &c.desktop,
                                c.statusArea),
                  c.rows)
            << c.name;
}

// The advice names what the session's desktop has: sway without a bar is told about sway's bar, GNOME
// about its extension, and each desktop's shortcut settings by their own names.
TEST(ReadyStepRowsTest, TheAdviceNamesWhatThisDesktopHas) {
    using Route = DesktopShortcutsState::Route;
    const DesktopShortcutsState noKey{Route::DesktopPortal, {{"hold", "", ""}, {"toggle", "", ""}}, "", true};
    const DesktopShortcutsState nothing{Route::Unavailable, {}, "", false, std::nullopt};
    struct Case {
        DesktopKind desktop;
        std::string noKeyLine, noIconsLine;
    };
    const Case cases[] = {
        {DesktopKind::KDE, "No shortcut key assigned: set one in System Settings \u25B8 Shortcuts",
         "This desktop shows no status icons: add the System Tray widget to a panel"},
        {DesktopKind::GNOME,
         "No shortcut key assigned: set one in GNOME's Settings \u25B8 Keyboard \u25B8 Keyboard Shortcuts",
         "GNOME shows no status icons by itself: Debian's gnome-shell-extension-appindicator adds them"},
        {DesktopKind::Sway, "No shortcut key assigned: set one in sway's config file",
         "Sway shows status icons only in a bar with a tray: add a bar to sway's config file"},
    };
    const ShortcutBinding off = ShortcutBinding::disabled();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noKeyLine);
        const auto keyRows = readyStepRows(off, off, off, &noKey, true, c.desktop);
        ASSERT_FALSE(keyRows.empty());
        EXPECT_EQ(keyRows.front(), (HowToRow{"keyboard", c.noKeyLine}));
        const auto trayRows = readyStepRows(off, off, off, &nothing, false, c.desktop);
        EXPECT_THAT(trayRows, ::testing::Contains(HowToRow{"info.circle", c.noIconsLine}));
        // An X11 session (no desktop shortcut service) is told the same about its tray.
        EXPECT_THAT(readyStepRows(off, off, off, nullptr, false, c.desktop),
                    ::testing::Contains(HowToRow{"info.circle", c.noIconsLine}));
    }
}

TEST(ReadyStepTextTest, WithoutAStatusAreaItSaysHowToReachTheDashboard) {
    EXPECT_EQ(readyStepText("Talvora", true).rfind("Talvora lives in your system tray.", 0), 0u);
    EXPECT_EQ(readyStepText("Talvora", std::nullopt), readyStepText("Talvora", true));
    EXPECT_EQ(readyStepText("Talvora", false).rfind("Start Talvora again from your applications", 0), 0u);
}

} // namespace
} // namespace talvora
