#pragma once

#include "ui/overlays/FrameClockItem.h"

namespace talvora {

// Three dots while the microphone starts: the bright one steps right every half second, its
// brightness moving over smoothly, and starts at the first dot each time the view appears.
class InitializingDotsItem : public FrameClockItem {
    Q_OBJECT
public:
    explicit InitializingDotsItem(QQuickItem* parent = nullptr);

    Q_INVOKABLE int activeDot() const;
    Q_INVOKABLE double dotOpacity(int index) const;

    void paint(QPainter* painter) override;

protected:
    // Repaints only while the brightness moves: most ticks change nothing.
    bool advance() override;

private:
    double painted_[3] = {-1, -1, -1};
};

} // namespace talvora
