#pragma once

#include "overlays/NotchFusedShape.h"
#include "ui/overlays/OverlayWindowShape.h"

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>

namespace talvora {

// The island's body: its outline (fused with the camera housing, or a rectangle with separate top and
// bottom corner radii, `topInset` below the item's top) filled black, over its shadow. The island occupies
// the item's rectangle less `margin` on every side; the margin holds the shadow. It repaints only when a
// length changes, never for the content drawn over it. Its outline bounds the island's window where that is
// clipped.
class IslandShapeItem : public QQuickPaintedItem, public OverlayOutlineSource {
    Q_OBJECT
    Q_PROPERTY(double margin READ margin WRITE setMargin NOTIFY shapeChanged)
    Q_PROPERTY(bool fused READ fused WRITE setFused NOTIFY shapeChanged)
    Q_PROPERTY(double cutoutWidth READ cutoutWidth WRITE setCutoutWidth NOTIFY shapeChanged)
    Q_PROPERTY(double barHeight READ barHeight WRITE setBarHeight NOTIFY shapeChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY shapeChanged)
    Q_PROPERTY(double flare READ flare WRITE setFlare NOTIFY shapeChanged)
    Q_PROPERTY(double topRadius READ topRadius WRITE setTopRadius NOTIFY shapeChanged)
    Q_PROPERTY(double bottomRadius READ bottomRadius WRITE setBottomRadius NOTIFY shapeChanged)
    Q_PROPERTY(double topInset READ topInset WRITE setTopInset NOTIFY shapeChanged)
    Q_PROPERTY(double fillOpacity READ fillOpacity WRITE setFillOpacity NOTIFY shapeChanged)
    Q_PROPERTY(double shadowOpacity READ shadowOpacity WRITE setShadowOpacity NOTIFY shapeChanged)
    Q_PROPERTY(double shadowRadius READ shadowRadius WRITE setShadowRadius NOTIFY shapeChanged)
    Q_PROPERTY(double shadowOffsetY READ shadowOffsetY WRITE setShadowOffsetY NOTIFY shapeChanged)
public:
    explicit IslandShapeItem(QQuickItem* parent = nullptr);

    double margin() const { return margin_; }
    void setMargin(double v) { change(margin_, v); }
    bool fused() const { return fused_; }
    void setFused(bool v);
    double cutoutWidth() const { return shape_.cutoutWidth; }
    void setCutoutWidth(double v) { change(shape_.cutoutWidth, v); }
    double barHeight() const { return shape_.barHeight; }
    void setBarHeight(double v) { change(shape_.barHeight, v); }
    double cornerRadius() const { return shape_.cornerRadius; }
    void setCornerRadius(double v) { change(shape_.cornerRadius, v); }
    double flare() const { return shape_.flare; }
    void setFlare(double v) { change(shape_.flare, v); }
    double topRadius() const { return topRadius_; }
    void setTopRadius(double v) { change(topRadius_, v); }
    double bottomRadius() const { return bottomRadius_; }
    void setBottomRadius(double v) { change(bottomRadius_, v); }
    double topInset() const { return topInset_; }
    void setTopInset(double v) { change(topInset_, v); }
    double fillOpacity() const { return fillOpacity_; }
    void setFillOpacity(double v) { change(fillOpacity_, v); }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double v) { change(shadowOpacity_, v); }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double v) { change(shadowRadius_, v); }
    double shadowOffsetY() const { return shadowOffsetY_; }
    void setShadowOffsetY(double v) { change(shadowOffsetY_, v); }

    // The outline in the item's coordinates.
    QPainterPath outline() const;
    QPainterPath overlayOutline() const override { return outline(); }
    // Whether the island's body covers a point of the item (for checks).
    Q_INVOKABLE bool covers(double x, double y) const { return outline().contains(QPointF(x, y)); }

    void paint(QPainter* painter) override;

    static QPainterPath toPainterPath(const Path& path);

Q_SIGNALS:
    void shapeChanged();

private:
    void change(double& field, double value);

    double margin_ = 0;
    bool fused_ = false;
    NotchFusedShape shape_;
    double topRadius_ = 0, bottomRadius_ = 0;
    double topInset_ = 0;
    double fillOpacity_ = 1;
    double shadowOpacity_ = 0, shadowRadius_ = 0, shadowOffsetY_ = 0;
};

} // namespace talvora
