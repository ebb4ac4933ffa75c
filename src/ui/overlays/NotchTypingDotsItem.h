#pragma once

#include "ui/overlays/NotchIndicatorItem.h"

namespace talvora {

// Three dots pulsing one after the other (transcribing, in the island variant).
class NotchTypingDotsItem : public NotchIndicatorItem {
    Q_OBJECT
public:
    explicit NotchTypingDotsItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
};

} // namespace talvora
