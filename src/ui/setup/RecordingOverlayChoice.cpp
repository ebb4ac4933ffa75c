#include "ui/setup/RecordingOverlayChoice.h"

#include "foundation/SettingsStore.h"
#include "overlays/NotchIslandVariant.h"
#include "overlays/OverlayStyle.h"

namespace talvora {

std::string_view rawValue(RecordingOverlayChoice choice) {
    switch (choice) {
    case RecordingOverlayChoice::MinimalistNotch: return "minimalistNotch";
    case RecordingOverlayChoice::DropdownPill: return "dropdownPill";
    case RecordingOverlayChoice::NotchIsland: return "notchIsland";
    case RecordingOverlayChoice::FloatingPill: return "floatingPill";
    case RecordingOverlayChoice::MenuBarOnly: return "menuBarOnly";
    }
    return "floatingPill";
}

std::optional<RecordingOverlayChoice> recordingOverlayChoiceFromRaw(std::string_view raw) {
    for (RecordingOverlayChoice choice : kAllRecordingOverlayChoices)
        if (rawValue(choice) == raw) return choice;
    return std::nullopt;
}

RecordingOverlayChoice currentRecordingOverlayChoice(const SettingsStore& defaults) {
    switch (currentOverlayStyle(defaults)) {
    case OverlayStyle::Pill: return RecordingOverlayChoice::FloatingPill;
    case OverlayStyle::MenuBarOnly: return RecordingOverlayChoice::MenuBarOnly;
    case OverlayStyle::Notch: break;
    }
    if (defaults.stringValue(kNotchStyleStorageKey)) {
        switch (currentNotchIslandVariant(defaults)) {
        case NotchIslandVariant::Minimalist: return RecordingOverlayChoice::MinimalistNotch;
        case NotchIslandVariant::DropdownPill: return RecordingOverlayChoice::DropdownPill;
        case NotchIslandVariant::Island: return RecordingOverlayChoice::NotchIsland;
        }
    }
    // Older versions stored the island as a switch plus a "compact" flag.
    // Only a stored "off" means one of the two small variants; absent or anything else is the island.
    if (defaults.boolValue(kLegacyNotchEnabledKey) == false) {
        const auto compact = defaults.boolValue(kLegacyCompactOverlayKey);
        if (compact.has_value() && !*compact) return RecordingOverlayChoice::DropdownPill;
        return RecordingOverlayChoice::MinimalistNotch;
    }
    return RecordingOverlayChoice::NotchIsland;
}

void applyRecordingOverlayChoice(RecordingOverlayChoice choice, SettingsStore& defaults,
                                 const std::function<void()>& refreshOverlaySettings) {
    std::optional<NotchIslandVariant> variant;
    OverlayStyle style = OverlayStyle::Notch;
    switch (choice) {
    case RecordingOverlayChoice::MinimalistNotch: variant = NotchIslandVariant::Minimalist; break;
    case RecordingOverlayChoice::DropdownPill: variant = NotchIslandVariant::DropdownPill; break;
    case RecordingOverlayChoice::NotchIsland: variant = NotchIslandVariant::Island; break;
    case RecordingOverlayChoice::FloatingPill: style = OverlayStyle::Pill; break;
    case RecordingOverlayChoice::MenuBarOnly: style = OverlayStyle::MenuBarOnly; break;
    }
    defaults.set(kOverlayStyleStorageKey, std::string(rawValue(style)));
    // The pill and menu-bar-only choices keep the last island variant for a later switch back.
    if (variant) defaults.set(kNotchStyleStorageKey, std::string(rawValue(*variant)));
    defaults.remove(kLegacyCompactOverlayKey);
    defaults.remove(kLegacyNotchEnabledKey);
    if (refreshOverlaySettings) refreshOverlaySettings();
}

} // namespace talvora
