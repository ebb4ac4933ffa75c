#include "postprocessing/StoredJson.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace talvora::stored {

OrderedJson encodeDate(Date date) {
    double seconds = date.secondsSince1970 - kReferenceDateSince1970;
    if (std::isfinite(seconds) && std::trunc(seconds) == seconds && std::fabs(seconds) < 9.0e15)
        return static_cast<std::int64_t>(seconds);
    return seconds;
}

std::optional<Date> decodeDate(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    double seconds = value.get<double>();
    if (!std::isfinite(seconds)) return std::nullopt;
    return Date{seconds + kReferenceDateSince1970};
}

std::optional<std::int64_t> decodeInt64(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 2^63 is not representable as int64; anything from there up is out of range.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 &&
            d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

Data encodeData(const OrderedJson& value) {
    std::string text = json::encodeCompact(value);
    return Data(text.begin(), text.end());
}

std::string keepUnreadableValueAside(SettingsStore& defaults, const std::string& key, const Value& raw,
                                     Date now) {
    const std::string prefix = key + ".unreadable-";
    for (const auto& [existingKey, value] : defaults.snapshot()) {
        if (existingKey.compare(0, prefix.size(), prefix) == 0 && value == raw) return existingKey;
    }
    std::time_t t = static_cast<std::time_t>(std::floor(now.secondsSince1970));
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string asideKey = prefix + stamp;
    for (int n = 2; defaults.contains(asideKey); ++n) asideKey = prefix + stamp + "-" + std::to_string(n);
    defaults.set(asideKey, raw);
    return asideKey;
}

void logUnreadableValue(const Logger& log, const std::string& key, const std::string& keptAs, size_t readable,
                        size_t unreadable) {
    if (unreadable == 0)
        log.error("the value stored under %s cannot be read; it was kept as %s and the store starts empty",
                  key.c_str(), keptAs.c_str());
    else
        log.error(
            "the value stored under %s was read in part (%zu items read, %zu unreadable); it was kept as %s",
            key.c_str(), readable, unreadable, keptAs.c_str());
}

} // namespace talvora::stored
