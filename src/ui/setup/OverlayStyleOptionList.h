#pragma once

#include <QVariantList>

namespace talvora {

// The overlay choices as their option rows read them, in display order: for each a map of "value" (the
// choice's raw value), "title", "description", "warning" (empty when none) and "shapes" (the preview's
// shapes, each a map of kind, fill, opacity, x, y, width, height, radius, strokeWidth and strokeOpacity).
QVariantList overlayStyleOptionList(bool menuBarIconHidden);

} // namespace talvora
