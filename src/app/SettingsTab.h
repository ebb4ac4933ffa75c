#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace talvora {

// The tabs of the settings window.
enum class SettingsTab {
    General,
    SpeechModel,
    VoiceCleanup,
    Shortcuts,
    OverlaySound,
    Meetings,
    Assistant,
    Account,
    Permissions,
    About,
    RunLog,
    Debug,
};

struct SettingsTabInfo {
    SettingsTab tab;
    std::string_view id; // the raw value
    std::string_view title;
    std::string_view icon; // a symbol name
};

inline constexpr std::array<SettingsTabInfo, 12> kSettingsTabs{{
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
}};

inline const SettingsTabInfo& info(SettingsTab tab) { return kSettingsTabs[static_cast<size_t>(tab)]; }
inline std::string_view rawValue(SettingsTab tab) { return info(tab).id; }

inline std::optional<SettingsTab> settingsTabFromRaw(std::string_view raw) {
    for (const auto& t : kSettingsTabs)
        if (t.id == raw) return t.tab;
    return std::nullopt;
}

// Every tab in order; the Debug tab only in the development build.
inline std::vector<SettingsTab> visibleSettingsTabs(bool isDevBundle) {
    std::vector<SettingsTab> tabs;
    for (const auto& t : kSettingsTabs)
        if (t.tab != SettingsTab::Debug || isDevBundle) tabs.push_back(t.tab);
    return tabs;
}

} // namespace talvora
