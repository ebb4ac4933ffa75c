#include "ui/shortcuts/DictationShortcutEditor.h"

#include "ShortcutCore/ShortcutKeyCode.h"
#include "ui/shortcuts/MouseButtonRecorder.h"
#include "ui/shortcuts/ShortcutTestSupport.h"
#include "ui/support/FakeShortcutSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

namespace K = ShortcutKeyCode;
using ::testing::ElementsAre;
using testing::FakeShortcutSettings;
using testing::TestKeyboard;

const ShortcutBinding kF5 = ShortcutBinding::forPreset(ShortcutPreset::F5);
const ShortcutBinding kRightOption = ShortcutBinding::forPreset(ShortcutPreset::RightOption);
const ShortcutBinding kFn = ShortcutBinding::forPreset(ShortcutPreset::FnKey);

// Hold on Fn, toggle on Command + Fn, no paste again, cancel on Esc; mouse dictation on button 4.
using StandardSettings = testing::StandardShortcutSettings;

class EditorTest : public ::testing::Test {
protected:
    explicit EditorTest(DictationShortcutEditor::Layout layout = DictationShortcutEditor::Layout::Settings)
        : arbiter_([this](bool capturing) {
              signals_.push_back(capturing);
              settings_.setCapturingShortcut(capturing);
          }),
          editor_(layout, settings_, arbiter_, monitors_, [this] { return keyboardSettingsOpen_; }) {}

    void set(ShortcutRole role, const ShortcutBinding& binding) {
        settings_.bindings[role] = binding;
        settings_.changed.emit();
    }

    ShortcutRecorder& row(ShortcutRole role) { return *editor_.row(role); }

    StandardSettings settings_;
    LocalInputMonitors monitors_;
    TestKeyboard keyboard_{monitors_};
    std::vector<bool> signals_;
    bool keyboardSettingsOpen_ = true;
    ShortcutCaptureArbiter arbiter_;
    DictationShortcutEditor editor_;
};

TEST_F(EditorTest, ShowsFourRolesWithTheirTitles) {
    std::vector<std::string> names, details;
    for (const auto& recorder : editor_.rows()) {
        names.push_back(recorder->setup().name);
        details.push_back(recorder->setup().detail);
    }
    EXPECT_THAT(names, ElementsAre("Push to talk", "Hands-free mode", "Paste again", "Cancel"));
    EXPECT_THAT(details,
                ElementsAre("Hold to say something short", "Dictate hands-free — press to start and stop",
                            "Re-insert your last dictation at the cursor",
                            "Stop hands-free dictation without pasting"));
    EXPECT_EQ(editor_.introText(), DictationShortcutEditor::kIntroText);
    // The paste-again row offers the same presets as hold and toggle.
    for (ShortcutRole role : {ShortcutRole::Hold, ShortcutRole::Toggle, ShortcutRole::CopyAgain}) {
        EXPECT_THAT(row(role).setup().presets,
                    ElementsAre(ShortcutPreset::FnKey, ShortcutPreset::RightOption, ShortcutPreset::F5));
        EXPECT_TRUE(row(role).setup().canDisable);
    }
}

TEST_F(EditorTest, WarnsOnlyWhileBothDictationShortcutsAreDisabled) {
    struct Case {
        ShortcutBinding hold, toggle, copyAgain;
        bool warned;
    };
    const Case cases[] = {
        {ShortcutBinding::disabled(), ShortcutBinding::disabled(), kF5, true},
        {ShortcutBinding::disabled(), ShortcutBinding::disabled(), ShortcutBinding::disabled(), true},
        {kFn, ShortcutBinding::disabled(), ShortcutBinding::disabled(), false},
        {ShortcutBinding::disabled(), kF5, ShortcutBinding::disabled(), false},
    };
    for (const Case& c : cases) {
        set(ShortcutRole::Hold, c.hold);
        set(ShortcutRole::Toggle, c.toggle);
        set(ShortcutRole::CopyAgain, c.copyAgain);
        EXPECT_EQ(editor_.bothDisabledWarning().has_value(), c.warned)
            << c.hold.displayName() << " / " << c.toggle.displayName();
    }
    set(ShortcutRole::Hold, ShortcutBinding::disabled());
    set(ShortcutRole::Toggle, ShortcutBinding::disabled());
    EXPECT_EQ(editor_.bothDisabledWarning(), "Both dictation shortcuts are disabled.");
}

TEST_F(EditorTest, RefusalIsShownUnderItsRowUntilASuccessClearsIt) {
    settings_.refusals[ShortcutRole::Hold] = "Hold and tap shortcuts must be distinct.";
    set(ShortcutRole::Toggle, kF5);
    set(ShortcutRole::CopyAgain, ShortcutBinding::disabled());
    editor_.select(ShortcutRole::CopyAgain, kRightOption);
    ASSERT_EQ(editor_.validationMessage(ShortcutRole::CopyAgain), std::nullopt);

    row(ShortcutRole::Hold).startCapture();
    keyboard_.press(K::kF5);
    keyboard_.press(K::kReturn);
    EXPECT_EQ(settings_.binding(ShortcutRole::Hold), kFn) << "the refused binding is not stored";
    EXPECT_EQ(row(ShortcutRole::Hold).validationMessage(), "Hold and tap shortcuts must be distinct.");
    for (ShortcutRole other : {ShortcutRole::Toggle, ShortcutRole::CopyAgain, ShortcutRole::Cancel})
        EXPECT_EQ(row(other).validationMessage(), std::nullopt);

    // Another role's success leaves the hold message; the next hold success clears it.
    editor_.select(ShortcutRole::CopyAgain, ShortcutBinding::disabled());
    EXPECT_TRUE(row(ShortcutRole::Hold).validationMessage());
    settings_.refusals.clear();
    editor_.select(ShortcutRole::Hold, kRightOption);
    EXPECT_EQ(row(ShortcutRole::Hold).validationMessage(), std::nullopt);
    EXPECT_EQ(settings_.binding(ShortcutRole::Hold), kRightOption);
}

TEST_F(EditorTest, MovingRecordingToAnotherRowSignalsTrueTwiceAndFalseAtTheEnd) {
    row(ShortcutRole::Hold).startCapture();
    keyboard_.press(K::kF5);
    EXPECT_EQ(editor_.activeCaptureRole(), ShortcutRole::Hold);

    row(ShortcutRole::Cancel).startCapture();
    EXPECT_EQ(editor_.activeCaptureRole(), ShortcutRole::Cancel);
    EXPECT_FALSE(row(ShortcutRole::Hold).isRecording());
    EXPECT_EQ(row(ShortcutRole::Hold).pendingBinding(), std::nullopt);
    EXPECT_THAT(signals_, ElementsAre(true, true));
    EXPECT_EQ(monitors_.monitorCount(), 1u) << "only the recording row listens";

    keyboard_.press(K::kQ, "q");
    keyboard_.press(K::kReturn);
    EXPECT_THAT(signals_, ElementsAre(true, true, false));
    EXPECT_FALSE(settings_.isCapturing);
    ASSERT_EQ(settings_.setShortcutCalls.size(), 1u) << "the dropped hold binding was never handed over";
    EXPECT_EQ(settings_.setShortcutCalls[0].second, ShortcutRole::Cancel);
    EXPECT_EQ(editor_.activeCaptureRole(), std::nullopt);
}

TEST_F(EditorTest, LeavingTheScreenWhileRecordingStopsTheRowAndSignalsFalse) {
    row(ShortcutRole::Toggle).startCapture();
    editor_.disappear();
    EXPECT_FALSE(row(ShortcutRole::Toggle).isRecording());
    EXPECT_EQ(signals_.back(), false);
    EXPECT_FALSE(settings_.isCapturing);
    EXPECT_EQ(monitors_.monitorCount(), 0u);
}

TEST_F(EditorTest, LeavingTheScreenIdleStillSignalsFalse) {
    editor_.disappear();
    EXPECT_THAT(signals_, ElementsAre(false));
}

TEST_F(EditorTest, FnHintFollowsEveryRoleIncludingCancel) {
    const ShortcutBinding fnSpace{
        K::kSpace,    "Space",     ShortcutModifiers::function(), ShortcutBindingKind::Key,
        std::nullopt, std::nullopt};
    set(ShortcutRole::Hold, kF5);
    set(ShortcutRole::Toggle, kRightOption);
    EXPECT_EQ(editor_.fnHint(), std::nullopt);
    set(ShortcutRole::Cancel, fnSpace);
    EXPECT_EQ(editor_.fnHint(), DictationShortcutEditor::kSettingsFnHint);
    set(ShortcutRole::Cancel, ShortcutBinding::defaultCancel());
    set(ShortcutRole::CopyAgain, kFn);
    EXPECT_TRUE(editor_.fnHint());
}

TEST_F(EditorTest, KeyboardSettingsThatCannotOpenAreReported) {
    editor_.openKeyboardSettings();
    EXPECT_EQ(editor_.keyboardSettingsMessage(), std::nullopt);
    keyboardSettingsOpen_ = false;
    editor_.openKeyboardSettings();
    EXPECT_EQ(editor_.keyboardSettingsMessage(), DictationShortcutEditor::kNoKeyboardSettings);
}

TEST_F(EditorTest, AppearingAgainStartsWithoutMessages) {
    settings_.refusals[ShortcutRole::Toggle] = "No.";
    editor_.select(ShortcutRole::Toggle, kF5);
    ASSERT_TRUE(editor_.validationMessage(ShortcutRole::Toggle));
    editor_.appear();
    EXPECT_EQ(editor_.validationMessage(ShortcutRole::Toggle), std::nullopt);
}

class SetupStepTest : public EditorTest {
protected:
    SetupStepTest() : EditorTest(DictationShortcutEditor::Layout::SetupStep) {}
};

TEST_F(SetupStepTest, ShowsThreeRolesWithoutIntroOrWarning) {
    ASSERT_EQ(editor_.rows().size(), 3u);
    EXPECT_EQ(editor_.row(ShortcutRole::Cancel), nullptr);
    EXPECT_EQ(editor_.introText(), std::nullopt);
    set(ShortcutRole::Hold, ShortcutBinding::disabled());
    set(ShortcutRole::Toggle, ShortcutBinding::disabled());
    EXPECT_EQ(editor_.bothDisabledWarning(), std::nullopt);
}

TEST_F(SetupStepTest, OneRecorderAtATime) {
    row(ShortcutRole::Hold).startCapture();
    keyboard_.press(K::kF5);
    row(ShortcutRole::Toggle).startCapture();
    EXPECT_FALSE(row(ShortcutRole::Hold).isRecording());
    EXPECT_TRUE(row(ShortcutRole::Toggle).isRecording());
    row(ShortcutRole::Toggle).cancelRecording();
    EXPECT_FALSE(settings_.isCapturing) << "no recorder records: the global shortcuts run again";
    EXPECT_THAT(settings_.capturingCalls, ElementsAre(true, true, false));
}

TEST_F(SetupStepTest, FnHintIgnoresTheCancelBinding) {
    set(ShortcutRole::Hold, kF5);
    set(ShortcutRole::Toggle, ShortcutBinding::disabled());
    set(ShortcutRole::Cancel, kFn);
    EXPECT_EQ(editor_.fnHint(), std::nullopt);
    // A disabled binding never counts, whatever its key code.
    set(ShortcutRole::CopyAgain,
        ShortcutBinding{K::kFunction, "Fn", {}, ShortcutBindingKind::Disabled, std::nullopt, std::nullopt});
    EXPECT_EQ(editor_.fnHint(), std::nullopt);
    set(ShortcutRole::Toggle, ShortcutBinding::defaultToggle());
    EXPECT_EQ(editor_.fnHint(), DictationShortcutEditor::kSetupFnHint);
}

// ---- The mouse button row ----

class MouseRowTest : public EditorTest {
protected:
    MouseButtonRecorder mouse_{settings_, arbiter_, monitors_};
};

TEST_F(MouseRowTest, StoresTheExtraButtonPressedAndSwallowsThatPress) {
    struct Case {
        int button;
        std::string name;
    };
    for (const Case& c : {Case{2, "Middle Button"}, Case{3, "Button 4"}, Case{7, "Button 8"}}) {
        mouse_.startCapture();
        EXPECT_TRUE(monitors_.deliverOtherMouseDown(c.button));
        EXPECT_EQ(settings_.mouseButton, c.button);
        EXPECT_EQ(mouse_.buttonName(), c.name);
        EXPECT_FALSE(mouse_.isCapturing());
        EXPECT_EQ(monitors_.monitorCount(), 0u);
        EXPECT_FALSE(monitors_.deliverOtherMouseDown(c.button)) << "later presses reach the window";
    }
}

TEST_F(MouseRowTest, PrimaryAndSecondaryButtonsPassAndTheRowKeepsWaiting) {
    mouse_.startCapture();
    EXPECT_FALSE(monitors_.deliverOtherMouseDown(0));
    EXPECT_FALSE(monitors_.deliverOtherMouseDown(1));
    EXPECT_TRUE(mouse_.isCapturing());
    EXPECT_EQ(settings_.mouseButton, 3);
}

TEST_F(MouseRowTest, TextsFollowTheWait) {
    EXPECT_EQ(mouse_.buttonName(), "Button 4");
    EXPECT_EQ(mouse_.detailText(), "Hold this button to dictate.");
    EXPECT_EQ(mouse_.actionTitle(), "Change…");
    EXPECT_EQ(mouse_.waitingHint(), std::nullopt);
    mouse_.startCapture();
    EXPECT_EQ(mouse_.detailText(), "Waiting for a mouse button…");
    EXPECT_EQ(mouse_.actionTitle(), "Cancel");
    EXPECT_EQ(mouse_.waitingHint(), MouseButtonRecorder::kWaitingHint);
}

TEST_F(MouseRowTest, AStoredButtonBelowTwoReadsUnsupported) {
    settings_.mouseButton = 1;
    EXPECT_EQ(mouse_.buttonName(), "Unsupported button");
    settings_.mouseButton = 0;
    EXPECT_EQ(mouse_.buttonName(), "Unsupported button");
}

TEST_F(MouseRowTest, CancelKeepsTheButtonAndResumesShortcutsOnce) {
    mouse_.startCapture();
    mouse_.cancelCapture();
    mouse_.cancelCapture();
    EXPECT_THAT(settings_.capturingCalls, ElementsAre(true, false));
    EXPECT_EQ(settings_.mouseButton, 3);
    EXPECT_EQ(monitors_.monitorCount(), 0u);
}

TEST_F(MouseRowTest, StartingTwiceInstallsOneMonitor) {
    mouse_.startCapture();
    mouse_.startCapture();
    EXPECT_EQ(monitors_.monitorCount(), 1u);
    EXPECT_TRUE(settings_.isCapturing);
}

TEST_F(MouseRowTest, SwitchingMouseDictationOffEndsTheWaitButOnDoesNothing) {
    mouse_.startCapture();
    settings_.setMouseDictationEnabled(false);
    EXPECT_FALSE(mouse_.isCapturing());
    EXPECT_FALSE(settings_.isCapturing);
    EXPECT_EQ(monitors_.monitorCount(), 0u);
    settings_.setMouseDictationEnabled(true);
    EXPECT_FALSE(mouse_.isCapturing());
    EXPECT_THAT(settings_.capturingCalls, ElementsAre(true, false));
}

TEST_F(MouseRowTest, AKeyRecorderTakingOverEndsTheWaitAndKeepsShortcutsPaused) {
    mouse_.startCapture();
    row(ShortcutRole::Hold).startCapture();
    EXPECT_FALSE(mouse_.isCapturing());
    EXPECT_FALSE(monitors_.hasMouseMonitor());
    EXPECT_TRUE(settings_.isCapturing);
    // And the other way round.
    mouse_.startCapture();
    EXPECT_FALSE(row(ShortcutRole::Hold).isRecording());
    EXPECT_TRUE(settings_.isCapturing);
    mouse_.cancelCapture();
    EXPECT_FALSE(settings_.isCapturing);
}

TEST_F(MouseRowTest, LeavingTheScreenWhileWaitingResumesShortcuts) {
    mouse_.startCapture();
    mouse_.disappear();
    EXPECT_FALSE(settings_.isCapturing);
    EXPECT_EQ(monitors_.monitorCount(), 0u);
}

} // namespace
} // namespace talvora
