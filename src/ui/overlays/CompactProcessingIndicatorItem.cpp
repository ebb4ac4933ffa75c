#include "ui/overlays/CompactProcessingIndicatorItem.h"

#include "overlays/PillIndicators.h"

#include <QPainter>

namespace talvora {

using Indicator = CompactProcessingIndicator;

CompactProcessingIndicatorItem::CompactProcessingIndicatorItem(QQuickItem* parent) : FrameClockItem(parent) {
    setImplicitWidth(Indicator::pillCount * Indicator::pillWidth +
                     (Indicator::pillCount - 1) * Indicator::pillSpacing);
    setImplicitHeight(18);
}

double CompactProcessingIndicatorItem::barsOpacity() const {
    return Indicator::look(secondsOnScreen()).barsOpacity;
}

double CompactProcessingIndicatorItem::spinnerOpacity() const {
    return Indicator::look(secondsOnScreen()).spinnerOpacity;
}

void CompactProcessingIndicatorItem::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const Indicator::Look look = Indicator::look(secondsOnScreen());
    const double t = frameTime();
    const QPointF centre(width() / 2, height() / 2);

    if (look.barsOpacity > 0) {
        painter->setPen(Qt::NoPen);
        const double rowWidth =
            Indicator::pillCount * Indicator::pillWidth + (Indicator::pillCount - 1) * Indicator::pillSpacing;
        double x = centre.x() - rowWidth / 2;
        for (int i = 0; i < Indicator::pillCount; ++i) {
            const Indicator::Pill pill = Indicator::pill(i, t);
            QColor white(Qt::white);
            white.setAlphaF(static_cast<float>(pill.opacity * look.barsOpacity));
            painter->setBrush(white);
            const double h = pill.height();
            painter->drawRoundedRect(QRectF(x, centre.y() - h / 2, Indicator::pillWidth, h), 1, 1);
            x += Indicator::pillWidth + Indicator::pillSpacing;
        }
    }
    if (look.spinnerOpacity > 0) {
        QColor white(Qt::white);
        white.setAlphaF(static_cast<float>(look.spinnerOpacity));
        QPen pen(white, 2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // The outline from a tenth to nine tenths of the way round, clockwise from three o'clock, turned
        // by the rotation (Qt counts angles anticlockwise in sixteenths of a degree).
        const double d = Indicator::spinnerDiameter - 2; // the stroke stays inside the 12 × 12 frame
        const QRectF circle(centre.x() - d / 2, centre.y() - d / 2, d, d);
        const int start = static_cast<int>(-(36 + look.spinnerRotation) * 16);
        painter->drawArc(circle, start, -288 * 16);
    }
}

} // namespace talvora
