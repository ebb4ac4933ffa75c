#include "ui/dashboard/MenuBarStatus.h"

#include <cmath>
#include <cstdio>

namespace talvora {

std::string MenuBarStatus::elapsedText(double seconds) {
    long long total = (std::isnan(seconds) || seconds < 0) ? 0 : static_cast<long long>(std::trunc(seconds));
    char buf[48];
    if (total < 3600) std::snprintf(buf, sizeof buf, "%lld:%02lld", total / 60, total % 60);
    else std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
    return buf;
}

} // namespace talvora
