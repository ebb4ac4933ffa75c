#pragma once

#include "platform/Screens.h"

#include <QString>

namespace talvora {

// The desktop's displays as Qt sees them, the primary one first. A display's number is derived from
// its connector name ("DP-1", "HDMI-A-2", ...), so a stored choice keeps naming the same monitor when
// others are plugged in or taken away.
class QtScreens : public Screens {
public:
    std::vector<ScreenInfo> screens() const override;

    static std::int64_t displayNumber(const QString& name);
};

} // namespace talvora
