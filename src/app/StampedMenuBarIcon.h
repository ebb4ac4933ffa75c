#pragma once

#include "platform/StatusItem.h"

#include <array>

namespace talvora {

// The application's drawn template icon: five rounded bars of a level meter, plain or cut out of a
// rounded badge (the development build's icon).
struct StampedMenuBarIcon {
    static constexpr std::array<double, 5> kHeights{0.44, 0.71, 1.0, 0.71, 0.44};

    static IconShape make(bool boxed);
    static const IconShape& templateImage();
    static const IconShape& stampedTemplateImage();
};

} // namespace talvora
