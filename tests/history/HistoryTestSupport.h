#pragma once

#include "foundation/Date.h"
#include "history/PipelineHistoryItem.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>

namespace talvora {
// Readable failure output for records.
inline void PrintTo(const PipelineHistoryItem& item, std::ostream* out) { *out << item.toJson().dump(); }
} // namespace talvora

namespace talvora::testing {

// Central European time with its daylight-saving rules, spelt out so no time-zone database is needed:
// summer time from the last Sunday of March 02:00 to the last Sunday of October 03:00.
inline constexpr const char* kBerlinTimeZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets TZ for the life of the object and restores the previous value after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};

// A wall-clock time in the current TZ.
inline Date localDate(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return Date{static_cast<double>(std::mktime(&fields))};
}

// A UTC time.
inline Date utcDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return Date{static_cast<double>(::timegm(&fields))};
}

} // namespace talvora::testing
