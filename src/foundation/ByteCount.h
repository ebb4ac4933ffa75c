#pragma once

#include <cstdint>
#include <string>

namespace talvora {

// A byte count as people read file sizes: decimal units (1 KB = 1000 bytes), whole kilobytes, one
// decimal for megabytes and two for larger units, trailing zeros dropped ("Zero KB", "512 bytes",
// "145 MB", "1.55 GB"). Negative counts read as their magnitude with a minus sign.
std::string formatByteCount(std::int64_t bytes);

} // namespace talvora
