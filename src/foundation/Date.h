#pragma once

#include <chrono>
#include <compare>
#include <string>

namespace talvora {

// A moment in wall-clock time, as seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double secondsSince1970 = 0;

    static Date now();
    static Date fromSystemClock(std::chrono::system_clock::time_point tp);

    double timeIntervalSince(const Date& other) const { return secondsSince1970 - other.secondsSince1970; }
    Date addingSeconds(double seconds) const { return Date{secondsSince1970 + seconds}; }

    // "yyyy-MM-dd" of this moment in the local time zone.
    std::string localDayStamp() const;

    auto operator<=>(const Date&) const = default;
};

} // namespace talvora
