#include "overlays/NotchColor.h"

#include "foundation/SettingsStore.h"

namespace talvora {

std::string_view rawValue(NotchColor color) {
    switch (color) {
    case NotchColor::White: return "white";
    case NotchColor::Green: return "green";
    case NotchColor::Blue: return "blue";
    case NotchColor::Purple: return "purple";
    case NotchColor::Orange: return "orange";
    case NotchColor::Pink: return "pink";
    case NotchColor::Teal: return "teal";
    }
    return "green";
}

std::optional<NotchColor> notchColorFromRaw(std::string_view raw) {
    for (NotchColor color : kAllNotchColors)
        if (rawValue(color) == raw) return color;
    return std::nullopt;
}

RgbColor rgb(NotchColor color) {
    switch (color) {
    case NotchColor::White: return {0.94, 0.95, 0.97};
    case NotchColor::Green: return {0.30, 0.82, 0.46};
    case NotchColor::Blue: return {0.28, 0.56, 1.0};
    case NotchColor::Purple: return {0.62, 0.44, 1.0};
    case NotchColor::Orange: return {1.0, 0.58, 0.22};
    case NotchColor::Pink: return {1.0, 0.42, 0.66};
    case NotchColor::Teal: return {0.22, 0.78, 0.78};
    }
    return {0.30, 0.82, 0.46};
}

NotchColor currentNotchColor(const SettingsStore& defaults) {
    const auto stored = defaults.stringValue(kNotchColorStorageKey);
    if (!stored) return NotchColor::Green;
    return notchColorFromRaw(*stored).value_or(NotchColor::Green);
}

} // namespace talvora
