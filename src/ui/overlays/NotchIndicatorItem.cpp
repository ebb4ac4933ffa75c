#include "ui/overlays/NotchIndicatorItem.h"

namespace talvora {

NotchIndicatorItem::NotchIndicatorItem(double framesPerSecond, double width, double height,
                                       QQuickItem* parent)
    : FrameClockItem(parent), minimumInterval_(1.0 / framesPerSecond) {
    setImplicitWidth(width);
    setImplicitHeight(height);
}

void NotchIndicatorItem::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    Q_EMIT colorChanged();
    update();
}

bool NotchIndicatorItem::advance() {
    // The shared clock ticks at 30 a second; a slower indicator skips ticks. A little slack keeps
    // ticks that arrive a hair early from being skipped.
    return frameTime() - lastDrawn_ >= minimumInterval_ * 0.9;
}

double NotchIndicatorItem::beginFrame() {
    const double t = frameTime();
    lastDrawn_ = t;
    ++frames_;
    return t;
}

} // namespace talvora
