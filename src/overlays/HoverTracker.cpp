#include "overlays/HoverTracker.h"

namespace talvora {

void HoverTracker::update(bool inside) {
    if (inside == inside_) return;
    inside_ = inside;
    // A copy: the handler may replace itself.
    if (auto handler = onHoverChange) handler(inside);
}

} // namespace talvora
