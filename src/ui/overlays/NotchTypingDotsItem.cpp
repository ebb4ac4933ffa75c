#include "ui/overlays/NotchTypingDotsItem.h"

#include "overlays/NotchIslandIndicators.h"

#include <QPainter>

namespace talvora {

NotchTypingDotsItem::NotchTypingDotsItem(QQuickItem* parent)
    : NotchIndicatorItem(NotchTypingDots::framesPerSecond, NotchTypingDots::width, NotchTypingDots::height,
                         parent) {}

void NotchTypingDotsItem::paint(QPainter* painter) {
    const double t = beginFrame();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const double d = NotchTypingDots::diameter;
    const double rowWidth =
        NotchTypingDots::dotCount * d + (NotchTypingDots::dotCount - 1) * NotchTypingDots::spacing;
    double cx = (width() - rowWidth) / 2 + d / 2;
    const double cy = height() / 2;
    for (int i = 0; i < NotchTypingDots::dotCount; ++i) {
        const NotchTypingDots::Dot dot = NotchTypingDots::dot(i, t);
        QColor c = color();
        c.setAlphaF(static_cast<float>(dot.opacity * c.alphaF()));
        painter->setBrush(c);
        const double r = d / 2 * dot.scale;
        painter->drawEllipse(QPointF(cx, cy), r, r);
        cx += d + NotchTypingDots::spacing;
    }
}

} // namespace talvora
