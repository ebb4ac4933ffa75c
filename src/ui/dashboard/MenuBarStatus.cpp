#include "ui/dashboard/MenuBarStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace talvora {

std::string MenuBarStatus::elapsedText(double seconds) {
    // NaN and negative times count as 0; absurdly long ones are capped so the conversion stays defined.
    constexpr double kLongest = 1e12;
    const double clamped = seconds > 0 ? std::min(seconds, kLongest) : 0;
    const long long total = static_cast<long long>(std::trunc(clamped));
    char buf[48];
    if (total < 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld", total / 60, total % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
    return buf;
}

} // namespace talvora
