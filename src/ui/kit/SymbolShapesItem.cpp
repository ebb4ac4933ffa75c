#include "ui/kit/SymbolShapesItem.h"

#include "ui/kit/SymbolPath.h"

#include <QPainter>
#include <QPen>
#include <QVariantMap>

namespace talvora {

SymbolShapesItem::SymbolShapesItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setFillColor(Qt::transparent);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void SymbolShapesItem::setLayers(const QVariantList& layers) {
    if (layers == layers_) return;
    layers_ = layers;
    parsed_.clear();
    for (const QVariant& entry : layers_) {
        const QVariantMap map = entry.toMap();
        const QString data = map.value(QStringLiteral("d")).toString();
        auto path = SymbolPath::parse(data);
        if (!path) {
            // A mistake in the symbols' own data: said where the views' tests see it.
            qWarning("symbol path data not understood: %s", qPrintable(data));
            continue;
        }
        Layer layer;
        layer.path = std::move(*path);
        layer.fill = map.value(QStringLiteral("fill")).toBool();
        layer.stroke = map.value(QStringLiteral("stroke")).toDouble();
        layer.knockout = map.value(QStringLiteral("knockout")).toBool();
        parsed_.push_back(std::move(layer));
    }
    Q_EMIT layersChanged();
    update();
}

void SymbolShapesItem::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    Q_EMIT colorChanged();
    update();
}

void SymbolShapesItem::setKnockoutColor(const QColor& color) {
    if (color == knockoutColor_) return;
    knockoutColor_ = color;
    Q_EMIT colorChanged();
    update();
}

void SymbolShapesItem::paint(QPainter* painter) {
    if (parsed_.empty() || width() <= 0 || height() <= 0) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->scale(width() / kGrid, height() / kGrid);
    for (const Layer& layer : parsed_) {
        const QColor paint = layer.knockout ? knockoutColor_ : color_;
        if (layer.fill) painter->fillPath(layer.path, paint);
        if (layer.stroke > 0)
            painter->strokePath(layer.path, QPen(paint, layer.stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
}

} // namespace talvora
