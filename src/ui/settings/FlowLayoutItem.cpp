#include "ui/settings/FlowLayoutItem.h"

#include "ui/settings/FlowLayout.h"

#include <QtQml/qqml.h>

#include <mutex>

namespace talvora {

FlowLayoutItem::FlowLayoutItem(QQuickItem* parent) : QQuickItem(parent) {}

void FlowLayoutItem::setSpacing(qreal spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    Q_EMIT spacingChanged();
    polish();
}

void FlowLayoutItem::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemChildAddedChange && data.item) watch(data.item);
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange) polish();
    QQuickItem::itemChange(change, data);
}

void FlowLayoutItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width()) polish();
}

void FlowLayoutItem::watch(QQuickItem* child) {
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

void FlowLayoutItem::updatePolish() {
    std::vector<QQuickItem*> children;
    std::vector<FlowSize> sizes;
    for (QQuickItem* child : childItems()) {
        if (!child->isVisible()) continue;
        children.push_back(child);
        sizes.push_back({child->implicitWidth(), child->implicitHeight()});
    }
    // Before the item has a width (while its implicit size is asked for), the rows are not bounded.
    const std::optional<double> available = width() > 0 ? std::optional<double>(width()) : std::nullopt;
    const FlowLayoutResult result = flowLayout(sizes, available, spacing_);
    for (size_t i = 0; i < children.size() && i < result.positions.size(); ++i) {
        QQuickItem* child = children[i];
        child->setSize(QSizeF(sizes[i].width, sizes[i].height));
        child->setPosition(QPointF(result.positions[i].x, result.positions[i].y));
    }
    setImplicitHeight(result.size.height);
    if (!available) {
        double widest = 0;
        for (size_t i = 0; i < children.size(); ++i)
            widest = std::max(widest, result.positions[i].x + sizes[i].width);
        setImplicitWidth(widest);
    }
}

void registerFlowLayoutQmlType() {
    static std::once_flag once;
    std::call_once(once, [] { qmlRegisterType<FlowLayoutItem>("Talvora.Layout", 1, 0, "FlowLayout"); });
}

} // namespace talvora
