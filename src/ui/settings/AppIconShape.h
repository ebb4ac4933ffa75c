#pragma once

#include <QSizeF>
#include <QVariantList>

namespace talvora {

// The application's mark (the status item's shape) for the icon tile of the settings tabs' headers:
// rounded rectangles with y growing downwards, and the size of their grid.
QVariantList appIconRects();
QSizeF appIconGrid();

} // namespace talvora
