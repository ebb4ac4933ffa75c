#include "overlays/OverlayTime.h"

#include <cmath>
#include <cstdio>

namespace talvora {

std::string formatElapsed(double seconds) {
    // Not a number, or beyond what a long long holds, is no sensible duration: show nothing elapsed.
    const long long whole = std::isfinite(seconds) && seconds > 0 && seconds < 9.2e18
                                ? static_cast<long long>(std::trunc(seconds))
                                : 0;
    char text[48];
    if (whole < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

} // namespace talvora
