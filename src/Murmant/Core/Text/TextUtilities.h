#pragma once

#include <string>
#include <vector>

namespace talvora::murmant {

// How repetitive a decoded sequence is: raw size over zlib-compressed (raw deflate) size. Failures give
// +infinity, which exceeds every threshold.
struct TextUtilities {
    // The ids as little-endian 32-bit integers.
    static float compressionRatio(const std::vector<int>& tokens);
    // The UTF-8 bytes; an empty text is +infinity.
    static float compressionRatio(const std::string& text);
};

} // namespace talvora::murmant
