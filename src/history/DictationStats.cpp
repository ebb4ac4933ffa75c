#include "history/DictationStats.h"

#include <cmath>
#include <limits>

namespace talvora {

std::optional<std::int64_t> decodeStoredInt64(const Json& value) {
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 2^63 itself does not fit.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 &&
            d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

DayCounts decodeDayCounts(const Json& object, size_t& unreadable) {
    DayCounts counts;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (auto value = decodeStoredInt64(it.value()))
            counts[it.key()] = *value;
        else
            ++unreadable;
    }
    return counts;
}

OrderedJson DictationStats::toJson() const {
    OrderedJson object = OrderedJson::object();
    object["totalWords"] = totalWords;
    object["totalDictations"] = totalDictations;
    object["currentStreak"] = currentStreak;
    object["longestStreak"] = longestStreak;
    object["lastDictationDay"] = lastDictationDay;
    object["dailyWords"] = OrderedJson(dailyWords);
    object["dailyDictations"] = OrderedJson(dailyDictations);
    return object;
}

DictationStats::Decoded DictationStats::decode(const Json& json) {
    Decoded decoded;
    if (!json.is_object()) {
        decoded.unreadableValues = 1;
        return decoded;
    }
    DictationStats& stats = decoded.stats;
    auto present = [&json](const char* key) -> const Json* {
        auto it = json.find(key);
        return it == json.end() || it->is_null() ? nullptr : &*it;
    };
    auto readInt = [&](const char* key, std::int64_t& out) {
        if (const Json* value = present(key)) {
            if (auto number = decodeStoredInt64(*value))
                out = *number;
            else
                ++decoded.unreadableValues;
        }
    };
    auto readDays = [&](const char* key, DayCounts& out) {
        if (const Json* value = present(key)) {
            if (value->is_object())
                out = decodeDayCounts(*value, decoded.unreadableValues);
            else
                ++decoded.unreadableValues;
        }
    };
    readInt("totalWords", stats.totalWords);
    readInt("totalDictations", stats.totalDictations);
    readInt("currentStreak", stats.currentStreak);
    readInt("longestStreak", stats.longestStreak);
    if (const Json* day = present("lastDictationDay")) {
        if (day->is_string())
            stats.lastDictationDay = day->get<std::string>();
        else
            ++decoded.unreadableValues;
    }
    readDays("dailyWords", stats.dailyWords);
    readDays("dailyDictations", stats.dailyDictations);
    return decoded;
}

} // namespace talvora
