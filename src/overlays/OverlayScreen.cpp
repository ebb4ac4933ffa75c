#include "overlays/OverlayScreen.h"

#include "foundation/SettingsStore.h"
#include "overlays/RectClamping.h"

#include <algorithm>

namespace talvora {

std::optional<ScreenInfo> OverlayScreen::target(const std::vector<ScreenInfo>& screens,
                                                std::int64_t displayID) {
    if (screens.empty()) return std::nullopt;
    auto found = screens.end();
    if (displayID == 0)
        found = std::find_if(screens.begin(), screens.end(),
                             [](const ScreenInfo& s) { return s.holdsKeyWindow; });
    else if (displayID != -1)
        found = std::find_if(screens.begin(), screens.end(),
                             [displayID](const ScreenInfo& s) { return s.displayNumber == displayID; });
    return found != screens.end() ? *found : screens.front();
}

std::optional<ScreenInfo> OverlayScreen::target(const Screens& screens, const SettingsStore& defaults) {
    return target(screens.screens(), defaults.intValue(displayIDStorageKey).value_or(0));
}

ScreenRect OverlayScreen::clamp(const ScreenRect& rect, const ScreenRect& frame) {
    return clampedInside(rect, frame);
}

OverlayScreen::TopEdge OverlayScreen::topEdge(const ScreenInfo& screen) {
    TopEdge edge;
    const double inset = std::max(0.0, screen.safeAreaTopInset);
    edge.hasNotch = inset > 0;
    const double topBand = std::max(0.0, screen.visibleFrame.y - screen.frame.y);
    edge.menuBarHeight = std::max(inset, topBand);
    if (edge.hasNotch && screen.auxiliaryTopLeftArea && screen.auxiliaryTopRightArea)
        edge.notchWidth = std::max(0.0, screen.frame.width - screen.auxiliaryTopLeftArea->width -
                                            screen.auxiliaryTopRightArea->width);
    return edge;
}

} // namespace talvora
