#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace talvora {

class SettingsStore;

// The island style the user chose: the island as small as the camera housing with small flanks, a
// pill that drops down below it, or the full island with wide flanks, an expanded panel and live text.
enum class NotchIslandVariant { Minimalist, DropdownPill, Island };

inline constexpr const char* kNotchStyleStorageKey = "notch_style";

inline constexpr std::array<NotchIslandVariant, 3> kAllNotchIslandVariants{
    NotchIslandVariant::Minimalist, NotchIslandVariant::DropdownPill, NotchIslandVariant::Island};

// The stored names: "minimalist", "dropdownPill", "island".
std::string_view rawValue(NotchIslandVariant variant);
// Exactly one of the stored names (letter case included); nothing for any other text.
std::optional<NotchIslandVariant> notchIslandVariantFromRaw(std::string_view raw);

// The stored choice, read afresh on every call: "minimalist" and "dropdownPill" choose those
// variants; anything else, or nothing, is the full island.
NotchIslandVariant currentNotchIslandVariant(const SettingsStore& defaults);

} // namespace talvora
