#include "ui/overlays/NotchWaveformItem.h"

#include "overlays/NotchIslandIndicators.h"
#include "ui/overlays/IslandViewModel.h"

#include <QPainter>

namespace talvora {

NotchWaveformItem::NotchWaveformItem(QQuickItem* parent)
    : NotchIndicatorItem(NotchWaveform::framesPerSecond, NotchWaveform::width, NotchWaveform::height,
                         parent) {}

QObject* NotchWaveformItem::island() const { return island_; }

void NotchWaveformItem::setIsland(QObject* island) {
    auto* model = qobject_cast<IslandViewModel*>(island);
    if (model == island_) return;
    island_ = model;
    Q_EMIT islandChanged();
    update();
}

double NotchWaveformItem::barHeight(int index) const {
    if (index < 0 || index >= NotchWaveform::barCount) return 0;
    return heights_[index];
}

void NotchWaveformItem::paint(QPainter* painter) {
    const double t = beginFrame();
    const double level = island_ ? island_->levelNow() : NotchWaveform::level(std::nullopt);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color());
    const double w = NotchWaveform::barWidth;
    const double rowWidth =
        NotchWaveform::barCount * w + (NotchWaveform::barCount - 1) * NotchWaveform::barSpacing;
    double x = (width() - rowWidth) / 2;
    for (int i = 0; i < NotchWaveform::barCount; ++i) {
        const double h = NotchWaveform::barHeight(i, t, level);
        heights_[i] = h;
        painter->drawRoundedRect(QRectF(x, (height() - h) / 2, w, h), w / 2, w / 2);
        x += w + NotchWaveform::barSpacing;
    }
}

} // namespace talvora
