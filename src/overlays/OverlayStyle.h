#pragma once

#include <optional>
#include <string_view>

namespace talvora {

class SettingsStore;

// How dictations are shown: the island at the top centre of the screen, the floating pill, or no
// overlay at all (the status item alone shows progress).
enum class OverlayStyle { Notch, Pill, MenuBarOnly };

inline constexpr const char* kOverlayStyleStorageKey = "overlay_style";

// The stored names: "notch", "pill", "menu_bar_only".
std::string_view rawValue(OverlayStyle style);
// Exactly one of the stored names; nothing for any other text (other letter case included).
std::optional<OverlayStyle> overlayStyleFromRaw(std::string_view raw);

// The user's choice, read afresh on every call so that a change applies to the next overlay call: the
// exact texts "notch" and "menu_bar_only" choose those styles; anything else, absent, or a value that
// is not text, is the pill.
OverlayStyle currentOverlayStyle(const SettingsStore& defaults);

} // namespace talvora
