#include "ui/kit/AppIconShape.h"

#include "app/StampedMenuBarIcon.h"

#include <QVariantMap>

namespace talvora {

QVariantList appIconRects() {
    const IconShape& icon = StampedMenuBarIcon::templateImage();
    QVariantList rects;
    // The mark is drawn with y growing upwards.
    for (const auto& r : icon.rects)
        rects.push_back(QVariantMap{{"x", r.x},
                                    {"y", icon.height - r.y - r.height},
                                    {"width", r.width},
                                    {"height", r.height},
                                    {"radius", r.radius}});
    return rects;
}

QSizeF appIconGrid() {
    const IconShape& icon = StampedMenuBarIcon::templateImage();
    return {icon.width, icon.height};
}

} // namespace talvora
