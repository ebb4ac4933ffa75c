#include "overlays/NotchIslandVariant.h"

#include "foundation/SettingsStore.h"

namespace talvora {

std::string_view rawValue(NotchIslandVariant variant) {
    switch (variant) {
    case NotchIslandVariant::Minimalist: return "minimalist";
    case NotchIslandVariant::DropdownPill: return "dropdownPill";
    case NotchIslandVariant::Island: return "island";
    }
    return "island";
}

std::optional<NotchIslandVariant> notchIslandVariantFromRaw(std::string_view raw) {
    for (NotchIslandVariant variant : kAllNotchIslandVariants)
        if (rawValue(variant) == raw) return variant;
    return std::nullopt;
}

NotchIslandVariant currentNotchIslandVariant(const SettingsStore& defaults) {
    const auto stored = defaults.stringValue(kNotchStyleStorageKey);
    if (!stored) return NotchIslandVariant::Island;
    return notchIslandVariantFromRaw(*stored).value_or(NotchIslandVariant::Island);
}

} // namespace talvora
