#include "foundation/ByteCount.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace talvora {

namespace {

// The value rounded to `decimals` places, trailing zeros and a bare point dropped.
std::string decimalText(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text(buffer);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

} // namespace

std::string formatByteCount(std::int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    const bool negative = bytes < 0;
    // The magnitude as a double: exact enough for every size a disk holds, and safe for INT64_MIN.
    const double magnitude = negative ? -static_cast<double>(bytes) : static_cast<double>(bytes);
    const std::string sign = negative ? "-" : "";
    if (magnitude < 1000) {
        const auto count = static_cast<std::int64_t>(magnitude);
        return sign + std::to_string(count) + (count == 1 ? " byte" : " bytes");
    }
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 6> units{
        {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    double value = magnitude / 1000;
    size_t unit = 0;
    // Move up a unit when the rounded figure would read 1000 or more.
    while (unit + 1 < units.size()) {
        const double scale = std::pow(10.0, units[unit].decimals);
        if (std::round(value * scale) / scale < 1000) break;
        value /= 1000;
        ++unit;
    }
    return sign + decimalText(value, units[unit].decimals) + " " + units[unit].name;
}

} // namespace talvora
