// The hold shortcut held while the user speaks leaves the application its keyboard. An item view's inline
// rename editor, which closes as soon as it loses the keyboard, stays open and gets the text; a dialog field
// that selects all its text whenever its window gets the keyboard back keeps what it had, so a second
// dictation goes after the first instead of replacing it. Both are the Qt text field of the tests, told to
// behave so; the shortcut is Right Alt, held for the whole sentence (far longer than Qt waits before it
// takes a lost keyboard as the window's deactivation).
#include "e2e/DictationHarness.h"

#include <gtest/gtest.h>

namespace talvora::testing {
namespace {

struct FocusSensitiveField {
    const char* name;
    const char* behaviour;
};

class FocusSensitiveFieldEndToEnd : public ::testing::TestWithParam<FocusSensitiveField> {};

TEST_P(FocusSensitiveFieldEndToEnd, TwoHeldDictationsLandAfterTheFieldsTextWithTheFieldKeptOpen) {
    DictationHarness::Options options;
    options.holdKey = XK_Alt_R;
    options.settings = {{"hold_shortcut", ShortcutBinding::forPreset(ShortcutPreset::RightOption).encodedData()}};
    options.targetArguments = {"--text", "Notes", GetParam().behaviour};
    TALVORA_START_HARNESS(harness, options);
    auto& app = harness->app();
    ASSERT_EQ(harness->fieldText(), std::optional<std::string>("Notes"));

    std::string failure;
    const auto first = harness->dictate(failure);
    ASSERT_TRUE(first) << failure << "\n" << app.tail();
    EXPECT_TRUE(first->starts_with("Notes ")) << "the field holds \"" << *first << "\"\n" << app.tail();
    EXPECT_GT(first->size(), std::string("Notes ").size());

    const auto second = harness->dictate(failure);
    ASSERT_TRUE(second) << failure << "\n" << app.tail();
    EXPECT_TRUE(second->starts_with(*first)) << "the second dictation replaced the first: \"" << *second << "\"";
    EXPECT_GT(second->size(), first->size());
    EXPECT_FALSE(app.exited()) << app.tail();
}

INSTANTIATE_TEST_SUITE_P(Fields, FocusSensitiveFieldEndToEnd,
                         ::testing::Values(FocusSensitiveField{"InlineRenameEditor", "--closes-on-focus-out"},
                                           FocusSensitiveField{"DialogFieldSelectingAllOnFocus",
                                                               "--selects-all-on-focus-in"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace talvora::testing
