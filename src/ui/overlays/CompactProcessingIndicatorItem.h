#pragma once

#include "ui/overlays/FrameClockItem.h"

namespace talvora {

// The transcribing indicator: five pulsing bars on the shared frame clock; after a second on screen
// they cross-fade into a turning spinner, which stays. Each appearance starts again with the bars.
class CompactProcessingIndicatorItem : public FrameClockItem {
    Q_OBJECT
public:
    explicit CompactProcessingIndicatorItem(QQuickItem* parent = nullptr);

    // What is drawn now (for checks).
    Q_INVOKABLE double barsOpacity() const;
    Q_INVOKABLE double spinnerOpacity() const;
    Q_INVOKABLE bool animating() const { return isAnimating(); }

    void paint(QPainter* painter) override;
};

} // namespace talvora
