#include "app/StampedMenuBarIcon.h"

#include "app/AppName.h"

namespace talvora {

IconShape StampedMenuBarIcon::make(bool boxed) {
    IconShape icon;
    icon.width = 18;
    icon.height = 16;
    icon.accessibilityDescription = AppName::displayName();
    double inset = 2;
    if (boxed) {
        icon.rects.push_back({0, 0, icon.width, icon.height, 3});
        inset = 6;
    }
    const double usable = icon.height - inset;
    const double midX = icon.width / 2, midY = icon.height / 2;
    for (size_t i = 0; i < kHeights.size(); ++i) {
        double h = kHeights[i] * usable;
        // Bars 1.6 wide with 1.3 gaps, centred as a group 13.2 wide.
        icon.rects.push_back({midX - 6.6 + static_cast<double>(i) * 2.9, midY - h / 2, 1.6, h, 0.8});
    }
    return icon;
}

const IconShape& StampedMenuBarIcon::templateImage() {
    static const IconShape image = make(false);
    return image;
}

const IconShape& StampedMenuBarIcon::stampedTemplateImage() {
    static const IconShape image = make(true);
    return image;
}

} // namespace talvora
