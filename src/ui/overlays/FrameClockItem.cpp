#include "ui/overlays/FrameClockItem.h"

#include "ui/overlays/OverlayFrameClock.h"

namespace talvora {

FrameClockItem::FrameClockItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setFillColor(Qt::transparent);
}

FrameClockItem::~FrameClockItem() {
    if (subscribed_) {
        QObject::disconnect(tick_);
        OverlayFrameClock::shared().unsubscribe();
    }
}

double FrameClockItem::frameTime() const { return OverlayFrameClock::shared().frameTime(); }

double FrameClockItem::secondsOnScreen() const { return frameTime() - appearedAt_; }

void FrameClockItem::updateSubscription() { updateSubscription(window()); }

void FrameClockItem::updateSubscription(QQuickWindow* inWindow) {
    const bool want = isComponentComplete() && isVisible() && inWindow != nullptr && wantsAnimation();
    if (want == subscribed_) return;
    OverlayFrameClock& clock = OverlayFrameClock::shared();
    subscribed_ = want;
    if (want) {
        clock.subscribe();
        appearedAt_ = clock.frameTime();
        tick_ = connect(&clock, &OverlayFrameClock::ticked, this, [this] {
            if (advance()) update();
        });
    } else {
        QObject::disconnect(tick_);
        clock.unsubscribe();
    }
    update();
}

void FrameClockItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange)
        updateSubscription(value.window);
    else if (change == ItemVisibleHasChanged)
        updateSubscription();
}

void FrameClockItem::componentComplete() {
    QQuickPaintedItem::componentComplete();
    updateSubscription();
}

} // namespace talvora
