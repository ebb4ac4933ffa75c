#include "ui/overlays/OverlayWindowShape.h"

#include "platform/DesktopCompositing.h"

#include <QQuickWindow>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace talvora {

namespace {

// A run of covered pixel columns of one row: [from, to).
struct Span {
    int from = 0, to = 0;
    bool operator==(const Span&) const = default;
};

// Where an edge of the outline crosses a row's centre line, and which way it goes (for the winding
// rule).
struct Crossing {
    double x = 0;
    int direction = 0;
};

// The covered spans of the row whose centre line is y, sorted and with touching runs joined.
std::vector<Span> rowSpans(const QList<QPolygonF>& polygons, double y, Qt::FillRule rule) {
    std::vector<Crossing> crossings;
    for (const QPolygonF& polygon : polygons) {
        const qsizetype n = polygon.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QPointF a = polygon[i], b = polygon[(i + 1) % n]; // closed, whether or not it repeats
            // Half-open in y, so a vertex on the line counts once.
            if ((a.y() <= y) == (b.y() <= y)) continue;
            const double x = a.x() + (y - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
            crossings.push_back({x, b.y() > a.y() ? 1 : -1});
        }
    }
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& l, const Crossing& r) { return l.x < r.x; });

    std::vector<Span> spans;
    auto add = [&](double left, double right) {
        // Columns whose centres (c + 0.5) lie in [left, right).
        const int from = static_cast<int>(std::ceil(left - 0.5));
        const int to = static_cast<int>(std::ceil(right - 0.5));
        if (to <= from) return;
        if (!spans.empty() && from <= spans.back().to)
            spans.back().to = std::max(spans.back().to, to);
        else
            spans.push_back({from, to});
    };
    int winding = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
        winding += crossings[i].direction;
        const bool inside = rule == Qt::OddEvenFill ? (i % 2 == 0) : winding != 0;
        if (inside) add(crossings[i].x, crossings[i + 1].x);
    }
    return spans;
}

// The affine map from the item's coordinates to the scene's (overlay items only move and scale).
QTransform toScene(const QQuickItem* item) {
    const QPointF o = item->mapToScene(QPointF(0, 0));
    const QPointF x = item->mapToScene(QPointF(1, 0));
    const QPointF y = item->mapToScene(QPointF(0, 1));
    return QTransform(x.x() - o.x(), x.y() - o.y(), y.x() - o.x(), y.y() - o.y(), o.x(), o.y());
}

// Walks down from the root: an item hidden or fully transparent hides all below it.
void collect(const QQuickItem* item, std::optional<QRectF> clip, QRegion& region) {
    if (!item->isVisible() || item->opacity() <= 0) return;
    if (item->clip()) {
        const QRectF own = item->mapRectToScene(item->boundingRect());
        clip = clip ? clip->intersected(own) : own;
        if (clip->isEmpty()) return;
    }
    if (const auto* source = dynamic_cast<const OverlayOutlineSource*>(item)) {
        QRegion outline = outlineRegion(toScene(item).map(source->overlayOutline()));
        if (clip) outline &= clip->toAlignedRect();
        region |= outline;
    }
    for (const QQuickItem* child : item->childItems()) collect(child, clip, region);
}

} // namespace

QRegion outlineRegion(const QPainterPath& outline) {
    if (outline.isEmpty()) return {};
    const QRectF bounds = outline.boundingRect();
    if (!bounds.isValid() || !std::isfinite(bounds.width()) || !std::isfinite(bounds.height())) return {};
    const QList<QPolygonF> polygons = outline.toSubpathPolygons();
    const Qt::FillRule rule = outline.fillRule();

    // Rows whose centres (r + 0.5) lie within the bounds.
    const int firstRow = static_cast<int>(std::ceil(bounds.top() - 0.5));
    const int endRow = static_cast<int>(std::ceil(bounds.bottom() - 0.5));
    std::vector<QRect> rects;
    std::vector<Span> band;
    int bandTop = firstRow;
    auto flush = [&](int bandEnd) {
        for (const Span& s : band) rects.emplace_back(s.from, bandTop, s.to - s.from, bandEnd - bandTop);
    };
    for (int row = firstRow; row < endRow; ++row) {
        std::vector<Span> spans = rowSpans(polygons, row + 0.5, rule);
        if (row == firstRow || spans != band) {
            flush(row);
            band = std::move(spans);
            bandTop = row;
        }
    }
    flush(endRow);

    QRegion region;
    if (!rects.empty()) region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

void OverlayOutlineItem::setRadius(double radius) {
    if (radius_ == radius) return;
    radius_ = radius;
    Q_EMIT radiusChanged();
}

QPainterPath OverlayOutlineItem::overlayOutline() const {
    QPainterPath path;
    const double r = std::clamp(radius_, 0.0, std::min(width(), height()) / 2);
    if (width() > 0 && height() > 0) path.addRoundedRect(QRectF(0, 0, width(), height()), r, r);
    return path;
}

OverlayWindowShape::OverlayWindowShape(QQuickWindow* window, const DesktopCompositing* compositing)
    : QObject(window), window_(window) {
    if (!window || !compositing) return;
    // Each frame the window draws may have moved an outline: the mask follows before it is drawn.
    connect(window, &QQuickWindow::afterAnimating, this, [this] {
        if (shaping_) refresh();
    });
    compositingChanges_ = compositing->observeChanges([this](bool composited) { setShaping(!composited); });
    setShaping(!compositing->isCompositing());
}

void OverlayWindowShape::setShaping(bool shaping) {
    shaping_ = shaping;
    if (!window_) return;
    if (shaping)
        refresh();
    else
        window_->setMask(QRegion());
}

void OverlayWindowShape::refresh() {
    if (!window_ || !shaping_) return;
    QRegion mask = visibleOutlines(*window_);
    if (mask.isEmpty()) mask = hiddenMask();
    if (mask != window_->mask()) window_->setMask(mask);
}

QRegion OverlayWindowShape::visibleOutlines(const QQuickWindow& window) {
    QRegion region;
    if (const QQuickItem* root = window.contentItem()) collect(root, std::nullopt, region);
    return region;
}

} // namespace talvora
