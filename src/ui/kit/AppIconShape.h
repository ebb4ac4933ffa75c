#pragma once

#include <QSizeF>
#include <QVariantList>

namespace talvora {

// The application's mark (the status item's shape) for the icon tiles of the setup and settings windows:
// rounded rectangles with y growing downwards, and the size of their grid.
QVariantList appIconRects();
QSizeF appIconGrid();

} // namespace talvora
