#include "ui/settings/SettingsGroup.h"

#include <algorithm>

namespace talvora {

std::string_view rawValue(SettingsGroup group) {
    switch (group) {
    case SettingsGroup::Dictation: return "Dictation";
    case SettingsGroup::Features: return "Features";
    case SettingsGroup::System: return "System";
    }
    return "";
}

std::optional<SettingsGroup> settingsGroupFromRaw(std::string_view raw) {
    for (SettingsGroup group : kSettingsGroups)
        if (rawValue(group) == raw) return group;
    return std::nullopt;
}

const std::vector<SettingsTab>& listedTabs(SettingsGroup group) {
    using T = SettingsTab;
    static const std::vector<SettingsTab> dictation{T::General, T::SpeechModel, T::VoiceCleanup, T::Shortcuts,
                                                    T::OverlaySound};
    static const std::vector<SettingsTab> features{T::Meetings, T::Assistant};
    static const std::vector<SettingsTab> system{T::Account, T::Permissions, T::About, T::RunLog, T::Debug};
    switch (group) {
    case SettingsGroup::Dictation: return dictation;
    case SettingsGroup::Features: return features;
    case SettingsGroup::System: break;
    }
    return system;
}

namespace {
bool contains(const std::vector<SettingsTab>& tabs, SettingsTab tab) {
    return std::find(tabs.begin(), tabs.end(), tab) != tabs.end();
}
} // namespace

std::vector<SettingsTab> ungroupedTabs(const std::vector<SettingsTab>& visible) {
    std::vector<SettingsTab> result;
    for (SettingsTab tab : visible) {
        const bool grouped = std::any_of(kSettingsGroups.begin(), kSettingsGroups.end(),
                                         [&](SettingsGroup g) { return contains(listedTabs(g), tab); });
        if (!grouped) result.push_back(tab);
    }
    return result;
}

std::vector<SettingsTab> tabsOf(SettingsGroup group, const std::vector<SettingsTab>& visible) {
    std::vector<SettingsTab> result;
    for (SettingsTab tab : listedTabs(group))
        if (contains(visible, tab)) result.push_back(tab);
    if (group == SettingsGroup::System)
        for (SettingsTab tab : ungroupedTabs(visible)) result.push_back(tab);
    return result;
}

} // namespace talvora
