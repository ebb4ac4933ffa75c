#include "ui/overlays/IslandShapeItem.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talvora {

namespace {
QPointF toQt(const PathPoint& p) { return {p.x, p.y}; }
double degrees(double radians) { return radians * 180 / std::numbers::pi; }
// Layers the shadow is built of: enough for a smooth falloff, few enough to paint quickly.
constexpr int kShadowLayers = 8;
} // namespace

IslandShapeItem::IslandShapeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setFillColor(Qt::transparent);
    connect(this, &IslandShapeItem::shapeChanged, this, [this] { update(); });
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void IslandShapeItem::change(double& field, double value) {
    if (field == value) return;
    field = value;
    Q_EMIT shapeChanged();
}

void IslandShapeItem::setFused(bool v) {
    if (fused_ == v) return;
    fused_ = v;
    Q_EMIT shapeChanged();
}

QPainterPath IslandShapeItem::toPainterPath(const Path& path) {
    QPainterPath out;
    for (const PathElement& e : path) {
        switch (e.kind) {
        case PathElement::Kind::MoveTo: out.moveTo(toQt(e.to)); break;
        case PathElement::Kind::LineTo: out.lineTo(toQt(e.to)); break;
        case PathElement::Kind::CubicTo: out.cubicTo(toQt(e.control1), toQt(e.control2), toQt(e.to)); break;
        case PathElement::Kind::ArcTo: {
            const QRectF box(e.center.x - e.radius, e.center.y - e.radius, 2 * e.radius, 2 * e.radius);
            // Our angles turn from +x towards +y (clockwise on screen); Qt's turn the other way.
            out.arcTo(box, -degrees(e.startAngle), -degrees(e.sweepAngle));
            break;
        }
        case PathElement::Kind::Close: out.closeSubpath(); break;
        }
    }
    return out;
}

QPainterPath IslandShapeItem::outline() const {
    const PathRect rect{margin_, margin_, std::max(0.0, width() - 2 * margin_),
                        std::max(0.0, height() - 2 * margin_)};
    if (fused_) return toPainterPath(shape_.path(rect));
    const double inset = std::clamp(topInset_, 0.0, rect.height);
    const PathRect body{rect.x, rect.y + inset, rect.width, rect.height - inset};
    return toPainterPath(roundedRectPath(body, topRadius_, bottomRadius_));
}

void IslandShapeItem::paint(QPainter* painter) {
    const QPainterPath body = outline();
    if (body.isEmpty()) return;
    painter->setRenderHint(QPainter::Antialiasing);

    if (shadowOpacity_ > 0 && shadowRadius_ > 0) {
        // A soft shadow as rings grown out of the outline, each a little see-through: where more rings
        // overlap (near the body) it is darker, fading out over the radius.
        const QPainterPath shifted = body.translated(0, shadowOffsetY_);
        const double perLayer = 1 - std::pow(1 - std::clamp(shadowOpacity_, 0.0, 1.0), 1.0 / kShadowLayers);
        QColor black(Qt::black);
        black.setAlphaF(static_cast<float>(perLayer));
        painter->setBrush(black);
        for (int i = kShadowLayers; i >= 1; --i) {
            QPen pen(black, 2 * shadowRadius_ * i / kShadowLayers, Qt::SolidLine, Qt::RoundCap,
                     Qt::RoundJoin);
            painter->setPen(pen);
            painter->drawPath(shifted);
        }
    }

    painter->setPen(Qt::NoPen);
    QColor fill(Qt::black);
    fill.setAlphaF(static_cast<float>(std::clamp(fillOpacity_, 0.0, 1.0)));
    if (shadowOpacity_ > 0 && fillOpacity_ < 1) {
        // The shadow must not darken the see-through body: clear what lies under it first.
        painter->setCompositionMode(QPainter::CompositionMode_Clear);
        painter->fillPath(body, Qt::black);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter->fillPath(body, fill);
}

} // namespace talvora
