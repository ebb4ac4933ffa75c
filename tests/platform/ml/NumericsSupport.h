#pragma once

// Helpers of the runtime's numerical checks: the reference runs (Python with NumPy) and the arrays they
// compare.

#include "platform/ml/MLMultiArray.h"

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ios>
#include <vector>

namespace talvora::testing {

// Whether the reference scripts can run (Python 3 with NumPy).
inline bool numpyAvailable() {
    static const bool available = std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0;
    return available;
}

// A file of raw float32 values, as the reference scripts write them.
inline std::vector<float> readFloats(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::size_t>(in.tellg());
    std::vector<float> values(size / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(size));
    return values;
}

// An array's values as float32.
inline std::vector<float> floatsOf(const MLMultiArray& array) {
    std::vector<float> values(static_cast<std::size_t>(array.count()));
    array.copyToFloats(values.data());
    return values;
}

} // namespace talvora::testing
