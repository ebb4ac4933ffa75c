#include "ui/overlays/NotchRecordingDotItem.h"

#include "overlays/NotchIslandIndicators.h"

#include <QPainter>

namespace talvora {

NotchRecordingDotItem::NotchRecordingDotItem(QQuickItem* parent)
    : NotchIndicatorItem(NotchRecordingDot::framesPerSecond, NotchRecordingDot::frame,
                         NotchRecordingDot::frame, parent) {}

void NotchRecordingDotItem::paint(QPainter* painter) {
    opacity_ = NotchRecordingDot::opacity(beginFrame());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgbF(
        static_cast<float>(NotchRecordingDot::red), static_cast<float>(NotchRecordingDot::green),
        static_cast<float>(NotchRecordingDot::blue), static_cast<float>(opacity_)));
    const double r = NotchRecordingDot::diameter / 2;
    painter->drawEllipse(QPointF(width() / 2, height() / 2), r, r);
}

} // namespace talvora
