#include "foundation/Date.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace talvora {

Date Date::now() { return fromSystemClock(std::chrono::system_clock::now()); }

Date Date::fromSystemClock(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    return Date{duration<double>(tp.time_since_epoch()).count()};
}

std::string Date::localDayStamp() const {
    std::time_t t = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm local{};
    localtime_r(&t, &local);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return buf;
}

} // namespace talvora
