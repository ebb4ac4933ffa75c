#include "ui/settings/SettingsGroup.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using T = SettingsTab;

TEST(SettingsGroupTest, RawValuesAreTheSectionTitlesAndParseExactly) {
    struct Case {
        const char* raw;
        std::optional<SettingsGroup> group;
    };
    for (const Case& c :
         {Case{"Dictation", SettingsGroup::Dictation}, Case{"Features", SettingsGroup::Features},
          Case{"System", SettingsGroup::System}, Case{"dictation", std::nullopt}, Case{"", std::nullopt},
          Case{"System ", std::nullopt}}) {
        EXPECT_EQ(settingsGroupFromRaw(c.raw), c.group) << c.raw;
        if (c.group) {
            EXPECT_EQ(rawValue(*c.group), c.raw);
        }
    }
}

TEST(SettingsGroupTest, GroupsListTheirVisibleTabsInOrder) {
    const auto release = visibleSettingsTabs(false);
    const auto development = visibleSettingsTabs(true);
    EXPECT_EQ(tabsOf(SettingsGroup::Dictation, release),
              (std::vector<T>{T::General, T::SpeechModel, T::VoiceCleanup, T::Shortcuts, T::OverlaySound}));
    EXPECT_EQ(tabsOf(SettingsGroup::Features, release), (std::vector<T>{T::Meetings, T::Assistant}));
    EXPECT_EQ(tabsOf(SettingsGroup::System, release),
              (std::vector<T>{T::Account, T::Permissions, T::About, T::RunLog}));
    EXPECT_EQ(tabsOf(SettingsGroup::System, development),
              (std::vector<T>{T::Account, T::Permissions, T::About, T::RunLog, T::Debug}));
    EXPECT_TRUE(ungroupedTabs(release).empty());
    EXPECT_TRUE(ungroupedTabs(development).empty());
}

TEST(SettingsGroupTest, ATabNoGroupListsEndsUpLastInTheSystemGroup) {
    // A tab added to the enumeration later, not yet given a group.
    const auto later = static_cast<SettingsTab>(kSettingsTabs.size());
    std::vector<T> visible = visibleSettingsTabs(true);
    visible.insert(visible.begin() + 2, later);
    EXPECT_EQ(ungroupedTabs(visible), std::vector<T>{later});
    EXPECT_EQ(tabsOf(SettingsGroup::System, visible),
              (std::vector<T>{T::Account, T::Permissions, T::About, T::RunLog, T::Debug, later}));
    EXPECT_EQ(tabsOf(SettingsGroup::Dictation, visible).size(), 5u);
}

TEST(SettingsGroupTest, AGroupWithNoVisibleTabIsEmpty) {
    EXPECT_TRUE(tabsOf(SettingsGroup::Features, {T::General, T::About}).empty());
}

TEST(SettingsGroupTest, NothingStoredShowsGeneral) {
    EXPECT_EQ(shownSettingsTab(std::nullopt), T::General);
    EXPECT_EQ(shownSettingsTab(T::Debug), T::Debug);
}

} // namespace
} // namespace talvora
