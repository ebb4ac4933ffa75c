#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace talvora {

class SettingsStore;

// The five ways a recording can be shown, as the user picks them: three island variants, the floating
// pill, or no overlay at all. Folds the stored overlay style and island variant into one list.
enum class RecordingOverlayChoice { MinimalistNotch, DropdownPill, NotchIsland, FloatingPill, MenuBarOnly };

// Display order.
inline constexpr std::array<RecordingOverlayChoice, 5> kAllRecordingOverlayChoices{
    RecordingOverlayChoice::MinimalistNotch, RecordingOverlayChoice::DropdownPill,
    RecordingOverlayChoice::NotchIsland, RecordingOverlayChoice::FloatingPill,
    RecordingOverlayChoice::MenuBarOnly};

// Keys of older versions, read only to find the current choice and removed by every write.
inline constexpr const char* kLegacyNotchEnabledKey = "notch_enabled";
inline constexpr const char* kLegacyCompactOverlayKey = "use_compact_overlay";

// "minimalistNotch", "dropdownPill", "notchIsland", "floatingPill", "menuBarOnly".
std::string_view rawValue(RecordingOverlayChoice choice);
std::optional<RecordingOverlayChoice> recordingOverlayChoiceFromRaw(std::string_view raw);

// The choice the stored keys describe, older keys included.
RecordingOverlayChoice currentRecordingOverlayChoice(const SettingsStore& defaults);

// Stores the choice in the current keys, drops the older ones, then lets the island re-read its settings.
void applyRecordingOverlayChoice(RecordingOverlayChoice choice, SettingsStore& defaults,
                                 const std::function<void()>& refreshOverlaySettings);

} // namespace talvora
