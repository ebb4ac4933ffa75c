#include "ui/overlays/InitializingDotsItem.h"

#include "overlays/PillIndicators.h"

#include <QPainter>

namespace talvora {

InitializingDotsItem::InitializingDotsItem(QQuickItem* parent) : FrameClockItem(parent) {
    setImplicitWidth(InitializingDots::dotCount * InitializingDots::diameter +
                     (InitializingDots::dotCount - 1) * InitializingDots::spacing);
    setImplicitHeight(InitializingDots::diameter);
}

int InitializingDotsItem::activeDot() const { return InitializingDots::activeDot(secondsOnScreen()); }

double InitializingDotsItem::dotOpacity(int index) const {
    return InitializingDots::opacity(index, secondsOnScreen());
}

bool InitializingDotsItem::advance() {
    for (int i = 0; i < InitializingDots::dotCount; ++i)
        if (dotOpacity(i) != painted_[i]) return true;
    return false;
}

void InitializingDotsItem::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const double d = InitializingDots::diameter;
    const double rowWidth =
        InitializingDots::dotCount * d + (InitializingDots::dotCount - 1) * InitializingDots::spacing;
    double x = (width() - rowWidth) / 2;
    for (int i = 0; i < InitializingDots::dotCount; ++i) {
        painted_[i] = dotOpacity(i);
        QColor white(Qt::white);
        white.setAlphaF(static_cast<float>(painted_[i]));
        painter->setBrush(white);
        painter->drawEllipse(QRectF(x, (height() - d) / 2, d, d));
        x += d + InitializingDots::spacing;
    }
}

} // namespace talvora
