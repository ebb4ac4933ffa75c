#pragma once

#include "ui/overlays/NotchIndicatorItem.h"

namespace talvora {

// A breathing red dot (meeting recording), drawn at most 20 times a second.
class NotchRecordingDotItem : public NotchIndicatorItem {
    Q_OBJECT
public:
    explicit NotchRecordingDotItem(QQuickItem* parent = nullptr);
    // The dot's opacity as last drawn (for checks).
    Q_INVOKABLE double dotOpacity() const { return opacity_; }
    void paint(QPainter* painter) override;

private:
    double opacity_ = 1;
};

} // namespace talvora
