#include "history/LocalCalendar.h"

#include <cmath>
#include <ctime>

namespace talvora {

namespace {

// mktime() returns -1 both for an error and for one second before 1970; an untouched tm_wday tells
// the two apart.
std::optional<std::time_t> makeLocalTime(std::tm& fields) {
    fields.tm_isdst = -1;
    fields.tm_wday = 7;
    std::time_t t = std::mktime(&fields);
    if (fields.tm_wday == 7) return std::nullopt;
    return t;
}

std::optional<int> digits(std::string_view text) {
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::string LocalCalendar::dayKey(Date date) { return date.localDayStamp(); }

std::optional<Date> LocalCalendar::addingDays(Date date, int days) {
    if (!std::isfinite(date.secondsSince1970)) return std::nullopt;
    double whole = std::floor(date.secondsSince1970);
    std::time_t t = static_cast<std::time_t>(whole);
    std::tm fields{};
    if (!localtime_r(&t, &fields)) return std::nullopt;
    fields.tm_mday += days;
    std::optional<std::time_t> moved = makeLocalTime(fields);
    if (!moved) return std::nullopt;
    return Date{static_cast<double>(*moved) + (date.secondsSince1970 - whole)};
}

std::optional<Date> LocalCalendar::dateFromDayKey(std::string_view key) {
    if (key.size() != 10 || key[4] != '-' || key[7] != '-') return std::nullopt;
    auto year = digits(key.substr(0, 4));
    auto month = digits(key.substr(5, 2));
    auto day = digits(key.substr(8, 2));
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    std::tm fields{};
    fields.tm_year = *year - 1900;
    fields.tm_mon = *month - 1;
    fields.tm_mday = *day;
    std::optional<std::time_t> t = makeLocalTime(fields);
    // A day that does not exist (31 April) comes back normalised into the next month: refuse it.
    if (!t || fields.tm_year != *year - 1900 || fields.tm_mon != *month - 1 || fields.tm_mday != *day)
        return std::nullopt;
    return Date{static_cast<double>(*t)};
}

} // namespace talvora
