#pragma once

#include "foundation/Json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace talvora {

// Day key ("yyyy-MM-dd", local time) to a count.
using DayCounts = std::map<std::string, std::int64_t>;

// This device's dictation counts: all-time totals, the streak as the last recording left it, and the
// words and dictations per day.
struct DictationStats {
    std::int64_t totalWords = 0;
    std::int64_t totalDictations = 0;
    std::int64_t currentStreak = 0;
    std::int64_t longestStreak = 0;
    // Day key of the last recording; empty before the first.
    std::string lastDictationDay;
    DayCounts dailyWords;
    DayCounts dailyDictations;

    bool operator==(const DictationStats&) const = default;

    // The stored record: one object with the seven fields under their own names.
    OrderedJson toJson() const;

    struct Decoded;
    // Reads what it can: a missing or null key reads as 0, empty text or an empty map; a value of the
    // wrong type (or a day entry that is not an integer) is skipped and counted in `unreadableValues`,
    // so one bad value does not cost the rest.
    static Decoded decode(const Json& json);
};

struct DictationStats::Decoded {
    DictationStats stats;
    size_t unreadableValues = 0;
};

// A 64-bit integer from a JSON integer, or a number with no fraction that fits.
std::optional<std::int64_t> decodeStoredInt64(const Json& value);
// A JSON object of day counts; entries whose value is not an integer are skipped and counted.
DayCounts decodeDayCounts(const Json& object, size_t& unreadable);

} // namespace talvora
