#include "overlays/OverlayStyle.h"

#include "foundation/SettingsStore.h"

namespace talvora {

std::string_view rawValue(OverlayStyle style) {
    switch (style) {
    case OverlayStyle::Notch: return "notch";
    case OverlayStyle::MenuBarOnly: return "menu_bar_only";
    case OverlayStyle::Pill: break;
    }
    return "pill";
}

std::optional<OverlayStyle> overlayStyleFromRaw(std::string_view raw) {
    for (OverlayStyle style : {OverlayStyle::Notch, OverlayStyle::Pill, OverlayStyle::MenuBarOnly})
        if (rawValue(style) == raw) return style;
    return std::nullopt;
}

OverlayStyle currentOverlayStyle(const SettingsStore& defaults) {
    if (auto raw = defaults.stringValue(kOverlayStyleStorageKey))
        if (auto style = overlayStyleFromRaw(*raw)) return *style;
    return OverlayStyle::Pill;
}

} // namespace talvora
