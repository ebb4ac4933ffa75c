#include "overlays/RectClamping.h"

#include <algorithm>

namespace talvora {

namespace {
double clampedStart(double start, double length, double frameStart, double frameLength) {
    if (length >= frameLength) return frameStart;
    return std::clamp(start, frameStart, frameStart + frameLength - length);
}
} // namespace

ScreenRect clampedInside(ScreenRect rect, const ScreenRect& frame) {
    rect.x = clampedStart(rect.x, rect.width, frame.x, frame.width);
    rect.y = clampedStart(rect.y, rect.height, frame.y, frame.height);
    return rect;
}

} // namespace talvora
