#pragma once

#include "app/SettingsTab.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace talvora {

// The titled groups of the settings window's sidebar.
enum class SettingsGroup { Dictation, Features, System };

inline constexpr std::array<SettingsGroup, 3> kSettingsGroups{SettingsGroup::Dictation,
                                                              SettingsGroup::Features, SettingsGroup::System};

// The raw value, which is also the section title.
std::string_view rawValue(SettingsGroup group);
// Exact, case-sensitive.
std::optional<SettingsGroup> settingsGroupFromRaw(std::string_view raw);

// The tabs the group lists, in its order, whether visible or not.
const std::vector<SettingsTab>& listedTabs(SettingsGroup group);
// The visible tabs that no group lists, in visible order: they go at the end of the System group.
std::vector<SettingsTab> ungroupedTabs(const std::vector<SettingsTab>& visible);
// The rows of the group's section: its list filtered by `visible`, plus the ungrouped tabs for System.
std::vector<SettingsTab> tabsOf(SettingsGroup group, const std::vector<SettingsTab>& visible);

// The sidebar's view of the stored tab: nothing stored reads as General.
inline SettingsTab shownSettingsTab(const std::optional<SettingsTab>& stored) {
    return stored.value_or(SettingsTab::General);
}

} // namespace talvora
