#pragma once

#include "ui/overlays/NotchIndicatorItem.h"

namespace talvora {

// A light sweeping across a short capsule every 1.4 s (cleaning up, in the island variant).
class NotchShimmerItem : public NotchIndicatorItem {
    Q_OBJECT
public:
    explicit NotchShimmerItem(QQuickItem* parent = nullptr);
    // Where the bright band's centre was last drawn, from the capsule's centre (for checks).
    Q_INVOKABLE double bandOffset() const { return offset_; }
    void paint(QPainter* painter) override;

private:
    double offset_ = 0;
};

} // namespace talvora
