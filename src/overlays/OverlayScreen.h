#pragma once

#include "platform/Screens.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace talvora {

class SettingsStore;

// The display the overlays appear on, chosen by the "overlay_display_id" setting: 0 (the default)
// follows the display that holds this application's key window, else the first display; -1 is always
// the first display; any other value names a display by its number, else the first display.
struct OverlayScreen {
    static constexpr const char* displayIDStorageKey = "overlay_display_id";

    // Nothing only when there is no display at all.
    static std::optional<ScreenInfo> target(const std::vector<ScreenInfo>& screens, std::int64_t displayID);
    static std::optional<ScreenInfo> target(const Screens& screens, const SettingsStore& defaults);

    // The rectangle moved, never resized, to lie inside the frame as far as it can (see RectClamping.h).
    static ScreenRect clamp(const ScreenRect& rect, const ScreenRect& frame);

    // What an overlay at the top centre needs to know of the display's top edge.
    struct TopEdge {
        // A camera housing is cut into the top edge.
        bool hasNotch = false;
        // The band at the top that windows stay out of: the larger of the housing's inset and the
        // desktop's top panel, never below 0.
        double menuBarHeight = 0;
        // The housing's width, 0 when there is none or the display does not say where its sides are.
        double notchWidth = 0;
    };
    static TopEdge topEdge(const ScreenInfo& screen);
};

} // namespace talvora
