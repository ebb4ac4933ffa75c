#pragma once

#include "foundation/Date.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// The user's calendar in the local time zone (TZ): day keys and whole-day steps. A day step keeps the
// wall-clock time and follows the zone's daylight-saving rules, so "one day back" can be 23 or 25 hours.
struct LocalCalendar {
    // "yyyy-MM-dd" of the moment in the local time zone.
    static std::string dayKey(Date date);
    // The same wall-clock time `days` calendar days later (earlier when negative); nothing when the
    // calendar cannot represent it.
    static std::optional<Date> addingDays(Date date, int days);
    // The start of the named local day; nothing for text that is not a real day in the form "yyyy-MM-dd".
    static std::optional<Date> dateFromDayKey(std::string_view key);
};

} // namespace talvora
