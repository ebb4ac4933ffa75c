#pragma once

#include "foundation/Signal.h"

#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QQuickItem>
#include <QRegion>

class QQuickWindow;

namespace talvora {

class DesktopCompositing;

// The pixels an outline covers, as rectangles one pixel row high (rows alike merged): a pixel belongs
// to it when its centre lies inside, by the path's fill rule. Curves count by their flattened polygons.
QRegion outlineRegion(const QPainterPath& outline);

// Something an overlay window draws whose outline bounds what it paints, so that the window can be
// clipped to it. The outline is in the item's own coordinates.
class OverlayOutlineSource {
public:
    virtual ~OverlayOutlineSource() = default;
    virtual QPainterPath overlayOutline() const = 0;

protected:
    OverlayOutlineSource() = default;
    OverlayOutlineSource(const OverlayOutlineSource&) = default;
    OverlayOutlineSource& operator=(const OverlayOutlineSource&) = default;
};

// A rounded rectangle as big as the item, marking the outline of what its parent draws (QML:
// OverlayOutline { anchors.fill: parent; radius: parent.radius }). It draws nothing.
class OverlayOutlineItem : public QQuickItem, public OverlayOutlineSource {
    Q_OBJECT
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
public:
    explicit OverlayOutlineItem(QQuickItem* parent = nullptr) : QQuickItem(parent) {}

    double radius() const { return radius_; }
    void setRadius(double radius);
    QPainterPath overlayOutline() const override;

Q_SIGNALS:
    void radiusChanged();

private:
    double radius_ = 0;
};

// Clips an overlay window to the outlines of what it shows while no compositing manager blends its
// see-through pixels, and leaves it unclipped while one does. Without a compositor the window's
// background would otherwise be drawn opaque (black) around its rounded shapes.
//
// The clip (the window's mask, served through the X Shape extension) is the union of the outlines of
// the window's visible outline sources (OverlayOutlineSource items that are shown and not fully
// transparent), within the clipping of their ancestors. It follows them at every frame the window
// draws, so it keeps in step with size changes and animations. Soft edges and shadows outside the
// outlines are cut away.
//
// A child of the window; `compositing` may be null (always composited) and must outlive the window.
class OverlayWindowShape final : public QObject {
    Q_OBJECT
public:
    OverlayWindowShape(QQuickWindow* window, const DesktopCompositing* compositing);

    // The union of the visible outlines, in the window's coordinates.
    static QRegion visibleOutlines(const QQuickWindow& window);
    // A mask that shows nothing of the window (an empty region would mean "no mask").
    static QRegion hiddenMask() { return QRegion(-1, -1, 1, 1); }

    // Whether the window is clipped to its outlines (no compositor).
    bool isShaping() const { return shaping_; }
    // Brings the mask up to date with the outlines now.
    void refresh();

private:
    void setShaping(bool shaping);

    QPointer<QQuickWindow> window_;
    bool shaping_ = false;
    talvora::Connection compositingChanges_;
};

} // namespace talvora
