#pragma once

#include <QQuickItem>

namespace talvora {

// Lays its children out left to right and wraps them onto new rows (flowLayout), as chips are laid out.
// Each child keeps its implicit size. The item's implicit height is the height of its rows; it fills the
// width it is given.
class FlowLayoutItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
public:
    explicit FlowLayoutItem(QQuickItem* parent = nullptr);

    qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);

Q_SIGNALS:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    void watch(QQuickItem* child);
    qreal spacing_ = 0;
};

// Makes FlowLayout available to the views as "import Talvora.Layout" (once per process).
void registerFlowLayoutQmlType();

} // namespace talvora
