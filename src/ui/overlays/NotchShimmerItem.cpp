#include "ui/overlays/NotchShimmerItem.h"

#include "overlays/NotchIslandIndicators.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace talvora {

NotchShimmerItem::NotchShimmerItem(QQuickItem* parent)
    : NotchIndicatorItem(NotchShimmer::framesPerSecond, NotchShimmer::width, NotchShimmer::height, parent) {}

void NotchShimmerItem::paint(QPainter* painter) {
    const double t = beginFrame();
    offset_ = NotchShimmer::bandOffset(t);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const double w = NotchShimmer::capsuleWidth, h = NotchShimmer::capsuleHeight;
    const QRectF capsule((width() - w) / 2, (height() - h) / 2, w, h);
    QPainterPath clip;
    clip.addRoundedRect(capsule, h / 2, h / 2);
    painter->setClipPath(clip);
    painter->fillPath(clip, QColor::fromRgbF(1, 1, 1, 0.1f));
    // The band: the same capsule shifted sideways, clear at both ends and the accent in the middle.
    const QRectF band = capsule.translated(offset_, 0);
    QLinearGradient gradient(band.topLeft(), band.topRight());
    QColor accent = color();
    QColor clear = accent;
    clear.setAlphaF(0);
    accent.setAlphaF(static_cast<float>(0.9 * color().alphaF()));
    gradient.setColorAt(0, clear);
    gradient.setColorAt(0.5, accent);
    gradient.setColorAt(1, clear);
    QPainterPath bandPath;
    bandPath.addRoundedRect(band, h / 2, h / 2);
    painter->fillPath(bandPath, gradient);
}

} // namespace talvora
