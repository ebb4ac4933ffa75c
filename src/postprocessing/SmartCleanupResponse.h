#pragma once

#include <string>

namespace talvora {

// The result of a cleanup or a transform.
struct SmartCleanupResponse {
    std::string text;   // the final text
    std::string prompt; // the whole prompt sent, kept for the run history
    double latency = 0; // seconds from just before the model was asked

    bool operator==(const SmartCleanupResponse&) const = default;
};

} // namespace talvora
