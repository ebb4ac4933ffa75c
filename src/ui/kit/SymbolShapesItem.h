#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QVariantList>

#include <vector>

namespace talvora {

// The shapes of a symbol, painted on the 24-unit grid scaled to the item's size. Each layer is a map: "d"
// (path data, see SymbolPath), and "fill": true or "stroke": its width; "knockout": true paints it in
// `knockoutColor`. Painted into an image at the window's device pixel ratio, which the software renderer
// clips like any other image: shapes of a scrolling list stay inside it, and stay sharp at any scale.
class SymbolShapesItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QVariantList layers READ layers WRITE setLayers NOTIFY layersChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor knockoutColor READ knockoutColor WRITE setKnockoutColor NOTIFY colorChanged)
public:
    static constexpr double kGrid = 24;

    explicit SymbolShapesItem(QQuickItem* parent = nullptr);

    QVariantList layers() const { return layers_; }
    void setLayers(const QVariantList& layers);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QColor knockoutColor() const { return knockoutColor_; }
    void setKnockoutColor(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void layersChanged();
    void colorChanged();

private:
    struct Layer {
        QPainterPath path;
        bool fill = false;
        double stroke = 0;
        bool knockout = false;
    };
    QVariantList layers_;
    std::vector<Layer> parsed_;
    QColor color_ = Qt::black;
    QColor knockoutColor_ = Qt::white;
};

} // namespace talvora
