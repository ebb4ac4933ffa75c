#include "ui/overlays/SelectionBubbleViewModel.h"

namespace talvora {

void SelectionBubbleViewModel::setContent(double diameter, std::function<void()> onOpen) {
    diameter_ = diameter;
    onOpen_ = std::move(onOpen);
    ++serial_;
    Q_EMIT contentChanged();
}

void SelectionBubbleViewModel::open() {
    // A copy: the action may replace the content (and with it this function) while it runs.
    if (auto action = onOpen_) action();
}

void SelectionBubbleViewModel::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    Q_EMIT hoveredChanged();
    if (auto handler = onHover_) handler(hovered);
}

} // namespace talvora
