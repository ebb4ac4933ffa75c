#pragma once

#include <QMetaObject>
#include <QQuickPaintedItem>

namespace talvora {

// An indicator drawn for the overlays' shared frame time (OverlayFrameClock). It follows the clock
// only while it is visible in a window and wants animation, and repaints on each tick; it counts its
// time on screen from the moment it last came on screen.
class FrameClockItem : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit FrameClockItem(QQuickItem* parent = nullptr);
    ~FrameClockItem() override;

    // Whether this item follows the clock now (for checks).
    bool isAnimating() const { return subscribed_; }

protected:
    // The frame time of the current tick.
    double frameTime() const;
    // Seconds since the item last came on screen.
    double secondsOnScreen() const;
    // Whether the item needs the clock at all (a still waveform does not); call updateSubscription()
    // when the answer changes.
    virtual bool wantsAnimation() const { return true; }
    void updateSubscription();
    // Called on each tick; the item repaints when this returns true.
    virtual bool advance() { return true; }

    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void componentComplete() override;

private:
    void updateSubscription(QQuickWindow* inWindow);

    bool subscribed_ = false;
    double appearedAt_ = 0;
    QMetaObject::Connection tick_;
};

} // namespace talvora
