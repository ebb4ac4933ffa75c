#include "Murmant/Core/JsonCoding.h"

#include <charconv>
#include <cstdlib>

namespace talvora::murmant::coding {

double jsonFloat(float value) {
    if (!std::isfinite(value)) return static_cast<double>(value);
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return static_cast<double>(value);
    *end = '\0';
    return std::strtod(buffer, nullptr);
}

} // namespace talvora::murmant::coding
