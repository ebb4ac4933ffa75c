#include "ui/shortcuts/TransformShortcutRow.h"

#include "Selection/TransformShortcutCheck.h"
#include "ShortcutCore/ShortcutKeyCode.h"
#include "foundation/ManualScheduler.h"
#include "ui/shortcuts/ShortcutTestSupport.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

namespace K = ShortcutKeyCode;
using testing::TestKeyboard;

const Uuid kID = *Uuid::parse("11111111-1111-4111-8111-111111111111");

class TransformShortcutRowTest : public ::testing::Test {
protected:
    TransformShortcutRow& makeRow(TransformShortcutRow::OnChange onChange = {}) {
        row_ = std::make_unique<TransformShortcutRow>(kID, bindings, arbiter, monitors,
                                                      [this, onChange](const auto& b) {
                                                          reported.push_back(b);
                                                          if (onChange) onChange(b);
                                                      });
        return *row_;
    }
    std::vector<std::string> shown() const {
        return {row_->displayedName(), row_->displayedSubtitle(), row_->primaryTitle(),
                row_->secondaryTitle(), row_->hint()};
    }

    SettingsStore defaults;
    ManualScheduler main;
    TransformKeybindingStore bindings{defaults, main};
    std::vector<bool> pauses;
    ShortcutCaptureArbiter arbiter{[this](bool capturing) { pauses.push_back(capturing); }};
    LocalInputMonitors monitors;
    TestKeyboard keyboard{monitors};
    std::vector<std::optional<ShortcutBinding>> reported;
    std::unique_ptr<TransformShortcutRow> row_;
    std::optional<std::string> warning;
};

TEST_F(TransformShortcutRowTest, RecordingStoresThenReportsAndTheTextsFollowEachState) {
    auto& row = makeRow();
    EXPECT_EQ(shown(),
              (std::vector<std::string>{"No keybinding",
                                        "Record a global shortcut to run this transform on the selection.",
                                        "Record\u2026", "", ""}));
    row.primary();
    EXPECT_EQ(pauses, std::vector<bool>{true}) << "the global shortcuts pause while recording";
    EXPECT_EQ(shown(), (std::vector<std::string>{"No keybinding", "Recording shortcut\u2026", "Done",
                                                 "Cancel", "Press and hold the shortcut you want."}));

    keyboard.press(K::kControl);
    EXPECT_EQ(row.pendingBinding()->kind, ShortcutBindingKind::ModifierKey) << "a bare modifier is pending";
    keyboard.press(K::kShift);
    keyboard.press(K::kK, "k");
    keyboard.press(K::kK, "k", /*repeat=*/true);
    const ShortcutBinding pending = *row.pendingBinding();
    EXPECT_EQ(pending.kind, ShortcutBindingKind::Key);
    EXPECT_EQ(pending.modifiers, ShortcutModifiers::control() | ShortcutModifiers::shift());
    EXPECT_EQ(shown()[0], pending.displayName());
    EXPECT_EQ(shown()[1], "Recorded \u2014 press Esc or Enter to save");
    EXPECT_EQ(shown()[4], "Press Esc or Enter to save.");
    EXPECT_TRUE(row.displayedUsesMonospace());
    EXPECT_TRUE(reported.empty()) << "nothing stored while recording";
    EXPECT_EQ(bindings.binding(kID), std::nullopt);

    keyboard.release(K::kK);
    keyboard.release(K::kShift);
    keyboard.release(K::kControl);
    keyboard.tap(K::kReturn);
    EXPECT_FALSE(row.isRecording());
    EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
    EXPECT_EQ(bindings.binding(kID), pending);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], pending);
    EXPECT_EQ(shown(), (std::vector<std::string>{pending.displayName(),
                                                 "Runs this transform on the current text selection.",
                                                 "Change\u2026", "Clear", ""}));

    row.secondary(); // Clear
    EXPECT_EQ(bindings.binding(kID), std::nullopt);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1], std::nullopt);
    EXPECT_EQ(shown()[0], "No keybinding");
}

TEST_F(TransformShortcutRowTest, EndingWithoutAPendingShortcutOrByLeavingChangesNothing) {
    const ShortcutBinding saved{
        K::kJ, "J", ShortcutModifiers::control(), ShortcutBindingKind::Key, std::nullopt, std::nullopt};
    bindings.setBinding(saved, kID);
    auto& row = makeRow();
    EXPECT_EQ(row.binding(), saved) << "read from the store";

    row.primary();
    row.primary(); // "Done" with nothing pending
    EXPECT_FALSE(row.isRecording());

    row.startCapture();
    keyboard.press(K::kControl);
    keyboard.tap(K::kL, "l");
    row.secondary(); // "Cancel"
    EXPECT_FALSE(row.isRecording());

    row.startCapture();
    keyboard.press(K::kControl);
    keyboard.tap(K::kL, "l");
    row.disappear(); // the sheet closes
    keyboard.release(K::kControl);

    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(bindings.binding(kID), saved);
    EXPECT_FALSE(arbiter.anyCapturing());
}

TEST_F(TransformShortcutRowTest, AShortcutTheHostRejectsIsTakenBackAndNotShown) {
    auto& row = makeRow([this](const std::optional<ShortcutBinding>& b) {
        warning = checkTransformShortcut(b, kID, {}, bindings);
    });
    row.startCapture();
    keyboard.press(K::kRightOption);
    keyboard.tap(K::kReturn);
    EXPECT_EQ(reported.size(), 1u) << "stored first, then reported";
    EXPECT_TRUE(warning.has_value());
    EXPECT_EQ(bindings.binding(kID), std::nullopt);
    EXPECT_EQ(row.binding(), std::nullopt);
    EXPECT_EQ(row.displayedName(), "No keybinding");
}

TEST_F(TransformShortcutRowTest, ARejectedRecordingKeepsTheShortcutThatWorkedBefore) {
    ShortcutBinding working;
    working.kind = ShortcutBindingKind::Key;
    working.keyCode = K::kJ;
    working.keyDisplay = "J";
    working.modifiers = ShortcutModifiers::control();
    bindings.setBinding(working, kID);
    auto& row = makeRow([this](const std::optional<ShortcutBinding>& b) {
        warning = checkTransformShortcut(b, kID, {}, bindings);
    });
    std::vector<TransformKeybindingStore::Bindings> published;
    Connection watch = bindings.observeBindings([&](const auto& all) { published.push_back(all); });

    row.startCapture();
    keyboard.press(K::kRightOption);
    keyboard.tap(K::kReturn);
    EXPECT_TRUE(warning.has_value());
    EXPECT_EQ(bindings.binding(kID), working);
    EXPECT_EQ(row.binding(), working);
    EXPECT_EQ(row.displayedName(), working.displayName());
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back().at(kID), working);
    // What the next start reads.
    EXPECT_EQ(TransformKeybindingStore(defaults, main).binding(kID), working);

    // An accepted recording replaces it.
    row.startCapture();
    keyboard.press(K::kControl);
    keyboard.tap(K::kL, "l");
    keyboard.release(K::kControl);
    keyboard.tap(K::kReturn);
    EXPECT_EQ(warning, std::nullopt);
    EXPECT_EQ(bindings.binding(kID)->keyCode, K::kL);

    // Clearing is not a recording: it removes the shortcut.
    row.clear();
    EXPECT_EQ(bindings.binding(kID), std::nullopt);
}

} // namespace
} // namespace talvora
