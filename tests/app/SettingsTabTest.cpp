#include "app/SettingsTab.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora {
namespace {

struct TabRow {
    SettingsTab tab;
    const char* id;
    const char* title;
    const char* icon;
};

// Every tab in the order the settings window lists them.
const TabRow kRows[] = {
    {SettingsTab::General, "general", "General", "gearshape"},
    {SettingsTab::SpeechModel, "speechModel", "Language & Model", "globe"},
    {SettingsTab::VoiceCleanup, "voiceCleanup", "Voice & Cleanup", "waveform"},
    {SettingsTab::Shortcuts, "shortcuts", "Shortcuts & Input", "keyboard"},
    {SettingsTab::OverlaySound, "overlaySound", "Overlay & Sound", "rectangle.dashed"},
    {SettingsTab::Meetings, "meetings", "Meetings", "person.2.wave.2"},
    {SettingsTab::Assistant, "assistant", "Assistant", "wand.and.stars"},
    {SettingsTab::Account, "account", "Account", "person.crop.circle"},
    {SettingsTab::Permissions, "permissions", "Permissions", "lock.shield"},
    {SettingsTab::About, "about", "About", "info.circle"},
    {SettingsTab::RunLog, "runLog", "Run Log", "clock.arrow.circlepath"},
    {SettingsTab::Debug, "debug", "Debug", "wrench.and.screwdriver"},
};

TEST(SettingsTabTest, EveryTabHasItsRawValueTitleAndIconInOrder) {
    ASSERT_EQ(kSettingsTabs.size(), std::size(kRows));
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const TabRow& row = kRows[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(kSettingsTabs[i].tab, row.tab);
        EXPECT_EQ(info(row.tab).tab, row.tab);
        EXPECT_EQ(rawValue(row.tab), row.id);
        EXPECT_EQ(info(row.tab).title, row.title);
        EXPECT_EQ(info(row.tab).icon, row.icon);
        EXPECT_EQ(settingsTabFromRaw(row.id), row.tab);
    }
}

TEST(SettingsTabTest, OnlyExactRawValuesNameATab) {
    for (const char* raw : {"", "General", "run_log", "runlog", " debug", "speech model"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(settingsTabFromRaw(raw), std::nullopt);
    }
}

TEST(SettingsTabTest, DebugTabIsVisibleOnlyInTheDevelopmentBuild) {
    std::vector<SettingsTab> all;
    for (const TabRow& row : kRows) all.push_back(row.tab);
    EXPECT_EQ(visibleSettingsTabs(true), all);
    all.pop_back();
    EXPECT_EQ(visibleSettingsTabs(false), all);
}

} // namespace
} // namespace talvora
