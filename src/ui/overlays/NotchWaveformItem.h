#pragma once

#include "ui/overlays/NotchIndicatorItem.h"

#include <QPointer>

namespace talvora {

class IslandViewModel;

// Five bars following the microphone level with a ripple running left to right. The level is pulled
// from the island once per drawn frame, so new levels cost nothing between frames.
class NotchWaveformItem : public NotchIndicatorItem {
    Q_OBJECT
    // The island's view model, whose level provider feeds the bars; none draws silence.
    Q_PROPERTY(QObject* island READ island WRITE setIsland NOTIFY islandChanged)
public:
    explicit NotchWaveformItem(QQuickItem* parent = nullptr);

    QObject* island() const;
    void setIsland(QObject* island);

    // The bar as last drawn (for checks).
    Q_INVOKABLE double barHeight(int index) const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void islandChanged();

private:
    QPointer<IslandViewModel> island_;
    double heights_[5] = {2, 2, 2, 2, 2};
};

} // namespace talvora
