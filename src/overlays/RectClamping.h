#pragma once

#include "platform/Screens.h"

namespace talvora {

// The rectangle moved (never resized) as little as needed to lie inside `frame`. Along an axis where
// it is larger than the frame it starts at the frame's left or top edge, so its top-left part, where
// the overlays keep their controls, stays on screen.
ScreenRect clampedInside(ScreenRect rect, const ScreenRect& frame);

} // namespace talvora
