// Dictations under keyboard layouts that a Latin keyboard's habits get wrong: layouts whose active group
// has no "v" (Cyrillic or Hebrew alone, Russian beside Dvorak), where Control with the key at the US "v"
// position is another shortcut; and a layout that turns the Right Alt of the shortcut into AltGr.
#include "e2e/DictationHarness.h"

#include <gtest/gtest.h>

#include <iostream>

namespace talvora::testing {
namespace {

bool setLayout(DictationHarness& harness, const std::string& arguments, int group = 0) {
    if (runProgram({"/bin/sh", "-c", "setxkbmap -display " + harness.displayName() + " " + arguments}) != 0)
        return false;
    XkbLockGroup(harness.display(), XkbUseCoreKbd, static_cast<unsigned>(group));
    XSync(harness.display(), x11::kFalse);
    return true;
}

bool hasSetxkbmap() { return runProgram({"/bin/sh", "-c", "command -v setxkbmap >/dev/null"}) == 0; }

class DictationInLayouts : public ::testing::TestWithParam<TargetApplication> {};

// One dictation per layout into the same field: each lands after the last, and is logged as pasted only
// where it did.
TEST_P(DictationInLayouts, TheTextLandsWhereTheActiveGroupHasNoLatinV) {
    if (!hasSetxkbmap()) GTEST_SKIP() << "needs setxkbmap (x11-xkb-utils; test.sh installs it)";
    DictationHarness::Options options;
    options.target = GetParam();
    // The tap shortcut on F5 too: a first launch under "us" would put it on Right Alt, which "il" makes
    // AltGr, and the shortcuts moving away from it is the other test's business.
    options.settings = {{"toggle_shortcut", ShortcutBinding::forPreset(ShortcutPreset::F5)
                                                .withAddedModifiers(ShortcutModifiers::command())
                                                .encodedData()}};
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, options);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness) << whyNot;
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    ASSERT_TRUE(harness->targetIsActive());

    struct Layout {
        const char* arguments;
        int group;
    };
    for (const Layout& layout :
         {Layout{"-layout ru", 0}, Layout{"-layout il", 0}, Layout{"-layout us,ru -variant dvorak,", 1}}) {
        SCOPED_TRACE(layout.arguments);
        ASSERT_TRUE(setLayout(*harness, layout.arguments, layout.group));
        const std::string before = harness->targetText().value_or("");
        const size_t pastes = app.linesContaining("paste keys posted").size();
        std::string failure;
        const auto after = harness->dictate(failure);
        ASSERT_TRUE(after) << failure << "\n" << app.tail();
        std::cout << layout.arguments << ": \"" << *after << "\"\n";
        ASSERT_TRUE(after->starts_with(before)) << *after;
        const std::vector<HistoryRow> rows = harness->history();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(trimmed(after->substr(before.size())), trimmed(rows.front().postProcessedTranscript));
        EXPECT_EQ(app.linesContaining("paste keys posted").size(), pastes + 1);
        std::optional<std::string> clipboard;
        EXPECT_TRUE(harness->clipboardRestored(clipboard)) << clipboard.value_or("(nothing)");
    }
    EXPECT_FALSE(app.exited()) << app.tail();
}

INSTANTIATE_TEST_SUITE_P(Applications, DictationInLayouts,
                         ::testing::Values(TargetApplication::GtkTextView, TargetApplication::QtTextField),
                         [](const auto& info) { return std::string(targetName(info.param)); });

// Set up under "us" with Right Alt to dictate, then switched to "de", where Right Alt is AltGr: AltGr
// types again, the user is told, and the layout-safe F5 dictates. Back under "us", Right Alt (still the
// stored choice) dictates again and the user hears so.
TEST(DictationAfterALayoutSwitch, RightAltBecomingAltGrTypesAgainAndTheUserIsTold) {
    if (!hasSetxkbmap()) GTEST_SKIP() << "needs setxkbmap (x11-xkb-utils; test.sh installs it)";
    DictationHarness::Options options;
    options.target = TargetApplication::QtTextField;
    options.settings = {
        {"hold_shortcut", ShortcutBinding::forPreset(ShortcutPreset::RightOption).encodedData()}};
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, options);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness) << whyNot;
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    ASSERT_TRUE(harness->targetIsActive());
    ASSERT_EQ(harness->targetText(), std::optional<std::string>(""));

    const size_t from = app.lineCount();
    ASSERT_TRUE(setLayout(*harness, "-layout de"));
    ASSERT_TRUE(app.waitForLine("told the user: Right Alt types characters in this keyboard layout",
                                std::chrono::seconds(20), from))
        << app.tail();
    const size_t afterNotice = app.lineCount();

    // AltGr+Q, by the keys' numbers (the same in every layout).
    constexpr unsigned kRightAlt = 108, kQ = 24;
    for (auto [key, press] : {std::pair{kRightAlt, true}, {kQ, true}, {kQ, false}, {kRightAlt, false}})
        XTestFakeKeyEvent(harness->display(), key, press ? x11::kTrue : x11::kFalse, CurrentTime);
    XSync(harness->display(), x11::kFalse);
    EXPECT_TRUE(waitUntil(std::chrono::seconds(10), [&] { return harness->targetText() == "@"; }))
        << "the field shows \"" << harness->targetText().value_or("(unreadable)") << "\"";
    EXPECT_TRUE(app.linesContaining("Shortcut start fired", afterNotice).empty()) << app.tail();

    // The harness holds F5, the layout-safe shortcut the application moved to.
    std::string failure;
    const auto after = harness->dictate(failure);
    ASSERT_TRUE(after) << failure;
    EXPECT_TRUE(after->starts_with("@") && trimmed(*after).size() > 1) << *after;

    const size_t beforeUs = app.lineCount();
    ASSERT_TRUE(setLayout(*harness, "-layout us"));
    ASSERT_TRUE(app.waitForLine("told the user: Right Alt starts a dictation again.", std::chrono::seconds(20),
                                beforeUs))
        << app.tail();
    {
        SettingsStore stored(harness->defaultsFile());
        const auto hold = stored.dataValue("hold_shortcut");
        ASSERT_TRUE(hold);
        EXPECT_EQ(ShortcutBinding::decode(*hold), ShortcutBinding::forPreset(ShortcutPreset::RightOption))
            << "the user's own shortcut was replaced";
    }
    XTestFakeKeyEvent(harness->display(), kRightAlt, x11::kTrue, CurrentTime);
    XSync(harness->display(), x11::kFalse);
    EXPECT_TRUE(harness->waitForRecording(std::chrono::seconds(10))) << "Right Alt did not start a dictation\n"
                                                                     << app.tail();
    XTestFakeKeyEvent(harness->display(), kRightAlt, x11::kFalse, CurrentTime);
    XSync(harness->display(), x11::kFalse);
    EXPECT_TRUE(waitUntil(std::chrono::seconds(20),
                          [&] { return !std::filesystem::exists(harness->recordingFlag()); }));
    EXPECT_FALSE(app.exited()) << app.tail();
}

} // namespace
} // namespace talvora::testing
