#pragma once

#include "ui/overlays/FrameClockItem.h"

#include <QColor>

namespace talvora {

// An activity indicator of the island: drawn from the shared frame time alone, in the accent colour,
// repainted at most `framesPerSecond` times a second while on screen. It keeps nothing from frame to
// frame, so the island's own motion (a resize, a phase change) never interpolates its frames.
class NotchIndicatorItem : public FrameClockItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    NotchIndicatorItem(double framesPerSecond, double width, double height, QQuickItem* parent);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    // Frames drawn since the item was made (for checks and measurements).
    Q_INVOKABLE int framesDrawn() const { return frames_; }
    Q_INVOKABLE bool animating() const { return isAnimating(); }

Q_SIGNALS:
    void colorChanged();

protected:
    bool advance() override;
    // The frame time of the frame being drawn; counts the frame.
    double beginFrame();

private:
    double minimumInterval_;
    QColor color_ = Qt::white;
    double lastDrawn_ = -1e300;
    int frames_ = 0;
};

} // namespace talvora
