#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace talvora {

class SettingsStore;

// A colour as the overlays draw it: sRGB components 0 … 1, fully opaque.
struct RgbColor {
    double red = 0, green = 0, blue = 0;
    bool operator==(const RgbColor&) const = default;
};

// The island's accent colour, chosen in the settings.
enum class NotchColor { White, Green, Blue, Purple, Orange, Pink, Teal };

inline constexpr const char* kNotchColorStorageKey = "notch_color";

inline constexpr std::array<NotchColor, 7> kAllNotchColors{
    NotchColor::White,  NotchColor::Green, NotchColor::Blue, NotchColor::Purple,
    NotchColor::Orange, NotchColor::Pink,  NotchColor::Teal};

// The stored names: "white", "green", "blue", "purple", "orange", "pink", "teal".
std::string_view rawValue(NotchColor color);
// Exactly one of the stored names (letter case included); nothing for any other text.
std::optional<NotchColor> notchColorFromRaw(std::string_view raw);
// The colour drawn for the choice.
RgbColor rgb(NotchColor color);

// The stored choice, read afresh on every call; green when absent or not one of the names.
NotchColor currentNotchColor(const SettingsStore& defaults);

} // namespace talvora
