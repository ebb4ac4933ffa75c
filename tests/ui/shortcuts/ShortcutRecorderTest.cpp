#include "ui/shortcuts/ShortcutRecorder.h"

#include "ShortcutCore/ShortcutKeyCode.h"
#include "ui/shortcuts/DictationShortcutEditor.h"
#include "ui/shortcuts/ShortcutTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

namespace K = ShortcutKeyCode;
using ::testing::ElementsAre;
using testing::TestKeyboard;

// One row over a host that keeps its flag and what it was handed.
class ShortcutRecorderTest : public ::testing::Test {
protected:
    explicit ShortcutRecorderTest(
        ShortcutRowSetup setup = DictationShortcutEditor::roleSectionSetup(ShortcutRole::Hold))
        : recorder_(std::move(setup), host(), monitors_) {}

    ShortcutRowHost host() {
        ShortcutRowHost host;
        host.selection = [this] { return selection_; };
        host.validationMessage = [this] { return message_; };
        host.savedCustomShortcut = [this] { return savedCustom_; };
        host.isCapturing = [this] { return capturing_; };
        host.setCapturing = [this](bool value) {
            capturing_ = value;
            flagWrites_.push_back(value);
        };
        host.onSelect = [this](const ShortcutBinding& binding) { selected_.push_back(binding); };
        return host;
    }

    std::vector<std::string> menuTitles() {
        std::vector<std::string> titles;
        for (const auto& item : recorder_.menuItems())
            titles.push_back(item.isDivider ? "—" : item.title + (item.symbol == "checkmark" ? " ✓" : ""));
        return titles;
    }
    const ShortcutMenuItem* menuItem(const std::string& title) {
        static std::vector<ShortcutMenuItem> items;
        items = recorder_.menuItems();
        for (const auto& item : items)
            if (!item.isDivider && item.title == title) return &item;
        return nullptr;
    }

    LocalInputMonitors monitors_;
    TestKeyboard keyboard_{monitors_};
    ShortcutBinding selection_ = ShortcutBinding::forPreset(ShortcutPreset::FnKey);
    std::optional<std::string> message_;
    std::optional<ShortcutBinding> savedCustom_;
    bool capturing_ = false;
    std::vector<bool> flagWrites_;
    std::vector<ShortcutBinding> selected_;
    ShortcutRecorder recorder_;
};

ShortcutBinding keyBinding(KeyCode code, std::string display, ShortcutModifiers modifiers = {},
                           std::optional<KeyCodeSet> exact = std::nullopt) {
    return {code, std::move(display), modifiers, ShortcutBindingKind::Key, std::nullopt, std::move(exact)};
}
ShortcutBinding modifierKeyBinding(KeyCode code, std::string display, ShortcutModifiers modifiers = {},
                                   std::optional<KeyCodeSet> exact = std::nullopt) {
    return {code,         std::move(display), modifiers, ShortcutBindingKind::ModifierKey,
            std::nullopt, std::move(exact)};
}

// ---- Recording from the keyboard ----

struct KeyStep {
    enum Action { Press, Release, Repeat } action;
    KeyCode code;
    std::string characters = {};
};

struct RecordingCase {
    std::string name;
    std::vector<KeyStep> steps;
    // Pending after the steps (nothing: nothing pending, or saved when `saved` is set).
    std::optional<ShortcutBinding> pending;
    std::optional<ShortcutBinding> saved;
};

void PrintTo(const RecordingCase& c, std::ostream* os) { *os << c.name; }

class RecordingCases : public ShortcutRecorderTest, public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(RecordingCases, LeaveTheExpectedPendingOrSavedBinding) {
    const RecordingCase& c = GetParam();
    recorder_.startCapture();
    for (const KeyStep& step : c.steps) {
        switch (step.action) {
        case KeyStep::Press: keyboard_.press(step.code, step.characters); break;
        case KeyStep::Release: keyboard_.release(step.code); break;
        case KeyStep::Repeat: keyboard_.press(step.code, step.characters, true); break;
        }
    }
    if (c.saved) {
        EXPECT_THAT(selected_, ElementsAre(*c.saved));
        EXPECT_FALSE(recorder_.isRecording());
        EXPECT_FALSE(capturing_);
        EXPECT_EQ(monitors_.monitorCount(), 0u);
    } else {
        EXPECT_TRUE(selected_.empty());
        EXPECT_TRUE(recorder_.isRecording());
        EXPECT_EQ(recorder_.pendingBinding(), c.pending);
    }
}

const ShortcutBinding kEsc = ShortcutBinding::defaultCancel();
const ShortcutBinding kReturn = keyBinding(K::kReturn, "↩");
const ShortcutBinding kRecordedRightOption =
    modifierKeyBinding(K::kRightOption, "Right Option", {}, KeyCodeSet{K::kRightOption});
const ShortcutBinding kCommandK =
    keyBinding(K::kK, "K", ShortcutModifiers::command(), KeyCodeSet{K::kCommand});

INSTANTIATE_TEST_SUITE_P(
    Keys, RecordingCases,
    ::testing::Values(
        RecordingCase{
            "EscWithNothingPendingBecomesPending", {{KeyStep::Press, K::kEscape}}, kEsc, std::nullopt},
        RecordingCase{
            "SecondEscSavesIt",
            {{KeyStep::Press, K::kEscape}, {KeyStep::Release, K::kEscape}, {KeyStep::Press, K::kEscape}},
            std::nullopt,
            kEsc},
        RecordingCase{
            "ReturnThenReturnSavesReturn",
            {{KeyStep::Press, K::kReturn}, {KeyStep::Release, K::kReturn}, {KeyStep::Press, K::kReturn}},
            std::nullopt,
            kReturn},
        RecordingCase{"RightOptionAloneStaysPendingAfterRelease",
                      {{KeyStep::Press, K::kRightOption}, {KeyStep::Release, K::kRightOption}},
                      kRecordedRightOption,
                      std::nullopt},
        RecordingCase{"RightOptionThenReturnSavesTheBareModifier",
                      {{KeyStep::Press, K::kRightOption},
                       {KeyStep::Release, K::kRightOption},
                       {KeyStep::Press, K::kReturn}},
                      std::nullopt,
                      kRecordedRightOption},
        RecordingCase{"ControlHeldWhileRightOptionGoesDown",
                      {{KeyStep::Press, K::kControl}, {KeyStep::Press, K::kRightOption}},
                      modifierKeyBinding(K::kRightOption, "Right Option", ShortcutModifiers::control(),
                                         KeyCodeSet{K::kControl, K::kRightOption}),
                      std::nullopt},
        RecordingCase{"CommandKKeepsTheKeyBindingAfterReleasingBoth",
                      {{KeyStep::Press, K::kCommand},
                       {KeyStep::Press, K::kK, "k"},
                       {KeyStep::Release, K::kK},
                       {KeyStep::Release, K::kCommand}},
                      kCommandK,
                      std::nullopt},
        RecordingCase{
            "AutoRepeatDoesNotReplaceThePendingKey",
            {{KeyStep::Press, K::kCommand}, {KeyStep::Press, K::kK, "k"}, {KeyStep::Repeat, K::kJ, "j"}},
            kCommandK,
            std::nullopt},
        RecordingCase{"AutoRepeatedReturnSavesThePendingKey",
                      {{KeyStep::Press, K::kF5}, {KeyStep::Repeat, K::kReturn}},
                      std::nullopt,
                      keyBinding(K::kF5, "F5")},
        RecordingCase{"AnotherKeyReplacesThePendingOne",
                      {{KeyStep::Press, K::kF5}, {KeyStep::Press, K::kA, "a"}},
                      keyBinding(K::kA, "A"),
                      std::nullopt},
        RecordingCase{
            "AKeyWithoutALabelIsIgnored", {{KeyStep::Press, K::kA, ""}}, std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<RecordingCase>& info) { return info.param.name; });

TEST_F(ShortcutRecorderTest, KeypadEnterSavesThePendingBinding) {
    recorder_.startCapture();
    keyboard_.press(K::kF5);
    keyboard_.press(K::kKeypadEnter);
    EXPECT_THAT(selected_, ElementsAre(keyBinding(K::kF5, "F5")));
    EXPECT_FALSE(recorder_.isRecording());
}

TEST_F(ShortcutRecorderTest, CommandAloneIsPendingBeforeTheKeyArrives) {
    recorder_.startCapture();
    keyboard_.press(K::kCommand);
    ASSERT_TRUE(recorder_.pendingBinding());
    EXPECT_EQ(recorder_.pendingBinding()->kind, ShortcutBindingKind::ModifierKey);
    EXPECT_EQ(recorder_.pendingBinding()->keyCode, K::kCommand);
    keyboard_.press(K::kK, "k");
    EXPECT_EQ(recorder_.pendingBinding(), kCommandK);
    EXPECT_THAT(recorder_.chip().keyCaps, ElementsAre("Super", "K"));
}

// ---- The row's states as shown ----

TEST_F(ShortcutRecorderTest, RecordingStatesDriveHintChipAndSaveButton) {
    EXPECT_EQ(recorder_.hint(), std::nullopt);
    EXPECT_FALSE(recorder_.canSave());
    EXPECT_EQ(recorder_.chip().style, ShortcutChipContent::Style::Keys);
    EXPECT_THAT(recorder_.chip().keyCaps, ElementsAre("Fn"));

    recorder_.startCapture();
    EXPECT_TRUE(capturing_);
    EXPECT_EQ(recorder_.hint(), "Press the shortcut you want to use.");
    EXPECT_FALSE(recorder_.canSave()) << "nothing pending yet";
    EXPECT_EQ(recorder_.chip().style, ShortcutChipContent::Style::Recording);
    EXPECT_TRUE(recorder_.chip().keyCaps.empty());
    EXPECT_EQ(recorder_.chip().text, "Recording…");

    keyboard_.press(K::kF5);
    EXPECT_EQ(recorder_.hint(), "Press Esc or Return to save.");
    EXPECT_TRUE(recorder_.canSave());
    EXPECT_THAT(recorder_.chip().keyCaps, ElementsAre("F5"));

    recorder_.save();
    EXPECT_THAT(selected_, ElementsAre(keyBinding(K::kF5, "F5")));
    EXPECT_FALSE(recorder_.isRecording());
    EXPECT_THAT(flagWrites_, ElementsAre(true, false));
}

TEST_F(ShortcutRecorderTest, KeysAreSwallowedOnlyWhileRecording) {
    EXPECT_FALSE(keyboard_.tap(K::kReturn)) << "an idle row leaves Return to the default button";
    recorder_.startCapture();
    EXPECT_TRUE(keyboard_.tap(K::kEscape)) << "Esc must not close anything while recording";
    EXPECT_TRUE(keyboard_.press(K::kReturn)) << "the saving Return is swallowed too";
    EXPECT_FALSE(recorder_.isRecording());
    EXPECT_FALSE(keyboard_.tap(K::kReturn));
}

TEST_F(ShortcutRecorderTest, CancelRecordingHandsNothingOver) {
    recorder_.startCapture();
    keyboard_.press(K::kF5);
    recorder_.cancelRecording();
    EXPECT_TRUE(selected_.empty());
    EXPECT_FALSE(recorder_.isRecording());
    EXPECT_EQ(recorder_.pendingBinding(), std::nullopt);
    EXPECT_FALSE(capturing_);
    EXPECT_EQ(monitors_.monitorCount(), 0u);
}

TEST_F(ShortcutRecorderTest, SaveWithNothingPendingJustEndsTheRecording) {
    recorder_.startCapture();
    recorder_.save();
    EXPECT_TRUE(selected_.empty());
    EXPECT_FALSE(capturing_);
}

TEST_F(ShortcutRecorderTest, HostEndingTheRecordingDropsThePendingBindingSilently) {
    recorder_.startCapture();
    keyboard_.press(K::kF5);
    capturing_ = false; // the host moved recording elsewhere
    recorder_.hostEndedCapture();
    EXPECT_FALSE(recorder_.isRecording());
    EXPECT_TRUE(selected_.empty());
    EXPECT_THAT(flagWrites_, ElementsAre(true)) << "the row does not write the flag back";
    EXPECT_FALSE(keyboard_.tap(K::kReturn));
}

TEST_F(ShortcutRecorderTest, LeavingTheScreenEndsTheRecordingAndClearsTheFlag) {
    recorder_.startCapture();
    recorder_.disappear();
    EXPECT_FALSE(recorder_.isRecording());
    EXPECT_FALSE(capturing_);
    EXPECT_EQ(monitors_.monitorCount(), 0u);
}

TEST_F(ShortcutRecorderTest, StartingAgainKeepsOneMonitorAndForgetsThePendingBinding) {
    recorder_.startCapture();
    keyboard_.press(K::kF5);
    recorder_.startCapture();
    EXPECT_EQ(monitors_.monitorCount(), 1u);
    EXPECT_EQ(recorder_.pendingBinding(), std::nullopt);
    EXPECT_TRUE(capturing_);
}

TEST_F(ShortcutRecorderTest, ChipShowsKeyCapsInDisplayOrderOrAddShortcut) {
    selection_ =
        keyBinding(K::kK, "K", ShortcutModifiers(ShortcutModifiers::kControl | ShortcutModifiers::kShift));
    EXPECT_THAT(recorder_.chip().keyCaps, ElementsAre("Ctrl", "Shift", "K"));

    selection_ = ShortcutBinding::disabled();
    EXPECT_EQ(recorder_.chip().style, ShortcutChipContent::Style::AddShortcut);
    EXPECT_EQ(recorder_.chip().text, "Add shortcut");
    EXPECT_TRUE(recorder_.chip().keyCaps.empty());
}

TEST_F(ShortcutRecorderTest, ValidationMessageIsShownUnlessEmpty) {
    EXPECT_EQ(recorder_.validationMessage(), std::nullopt);
    message_ = "";
    EXPECT_EQ(recorder_.validationMessage(), std::nullopt);
    message_ = "Hold and tap shortcuts must be distinct.";
    EXPECT_EQ(recorder_.validationMessage(), "Hold and tap shortcuts must be distinct.");
}

// ---- The options menu ----

TEST_F(ShortcutRecorderTest, MenuListsRecordPresetsAndDisableWithMarks) {
    EXPECT_THAT(menuTitles(),
                ElementsAre("Record Shortcut…", "—", "Fn ✓", "Right Alt", "F5", "—", "Disable"));
    selection_ = ShortcutBinding::disabled();
    EXPECT_THAT(menuTitles(),
                ElementsAre("Record Shortcut…", "—", "Fn", "Right Alt", "F5", "—", "Disabled ✓"));
    const ShortcutMenuItem* disable = menuItem("Disabled");
    ASSERT_NE(disable, nullptr);
    EXPECT_TRUE(disable->destructive);
}

TEST_F(ShortcutRecorderTest, MenuItemsHandTheirBindingOverWithoutRecording) {
    menuItem("F5")->action();
    menuItem("Disable")->action();
    EXPECT_THAT(selected_,
                ElementsAre(ShortcutBinding::forPreset(ShortcutPreset::F5), ShortcutBinding::disabled()));
    EXPECT_TRUE(flagWrites_.empty());
    EXPECT_FALSE(recorder_.isRecording());
    menuItem("Record Shortcut…")->action();
    EXPECT_TRUE(recorder_.isRecording());
}

struct SavedCustomCase {
    std::string name;
    std::optional<ShortcutBinding> saved;
    bool offered;
};

void PrintTo(const SavedCustomCase& c, std::ostream* os) { *os << c.name; }

class SavedCustomCases : public ShortcutRecorderTest,
                         public ::testing::WithParamInterface<SavedCustomCase> {};

TEST_P(SavedCustomCases, OfferTheLastCustomBindingOnlyWhenItIsUsable) {
    selection_ = kCommandK;
    savedCustom_ = GetParam().saved;
    const auto titles = menuTitles();
    const bool offered = std::any_of(titles.begin(), titles.end(),
                                     [](const std::string& t) { return t.rfind("Use “", 0) == 0; });
    EXPECT_EQ(offered, GetParam().offered);
    if (GetParam().offered) {
        const std::string title = "Use “" + GetParam().saved->displayName() + "”";
        ASSERT_NE(menuItem(title), nullptr);
        menuItem(title)->action();
        EXPECT_THAT(selected_, ElementsAre(*GetParam().saved));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Menu, SavedCustomCases,
    ::testing::Values(SavedCustomCase{"NoneSaved", std::nullopt, false},
                      SavedCustomCase{"SavedIsDisabled", ShortcutBinding::disabled(), false},
                      SavedCustomCase{"SavedIsTheCurrentBinding", kCommandK, false},
                      SavedCustomCase{"SavedDiffers", keyBinding(K::kF7, "F7"), true}),
    [](const ::testing::TestParamInfo<SavedCustomCase>& info) { return info.param.name; });

class CancelRowTest : public ShortcutRecorderTest {
protected:
    CancelRowTest() : ShortcutRecorderTest(DictationShortcutEditor::cancelSectionSetup()) {}
};

TEST_F(CancelRowTest, OffersResetToEscAndNeitherPresetsNorDisable) {
    selection_ = keyBinding(K::kQ, "Q", ShortcutModifiers::control());
    EXPECT_THAT(menuTitles(), ElementsAre("Record Shortcut…", "—", "Reset to Esc"));
    menuItem("Reset to Esc")->action();
    EXPECT_THAT(selected_, ElementsAre(ShortcutBinding::defaultCancel()));

    selection_ = ShortcutBinding::defaultCancel();
    EXPECT_THAT(menuTitles(), ElementsAre("Record Shortcut…", "—", "Esc (Default) ✓"));
}

TEST(DesktopKeyCapsTest, ADesktopsKeyNameSplitsIntoItsKeys) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"Ctrl+Alt+Space", {"Ctrl", "Alt", "Space"}},
        {"Meta+H", {"Meta", "H"}},
        {"F9", {"F9"}},
        {"Ctrl++", {"Ctrl", "+"}}, // the plus key itself
        {"+", {"+"}},
        {"", {}},
    };
    for (const auto& [keys, caps] : cases) EXPECT_EQ(desktopKeyCaps(keys), caps) << keys;
}

} // namespace
} // namespace talvora
