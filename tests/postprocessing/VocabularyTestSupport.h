#pragma once

#include "foundation/SettingsStore.h"
#include "foundation/Value.h"

#include <optional>
#include <string>

namespace talvora::testing {

// Stored dates count from 2001-01-01 UTC.
inline Date dateSince2001(double seconds) { return Date{978'307'200.0 + seconds}; }

inline Data dataOf(const std::string& text) { return Data(text.begin(), text.end()); }

// The text of a data value stored under `key`; nothing when there is none.
inline std::optional<std::string> storedText(const SettingsStore& defaults, const std::string& key) {
    auto data = defaults.dataValue(key);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

// Keys of the defaults that start with `prefix`.
inline std::vector<std::string> keysWithPrefix(const SettingsStore& defaults, const std::string& prefix) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : defaults.snapshot())
        if (key.compare(0, prefix.size(), prefix) == 0) keys.push_back(key);
    return keys;
}

} // namespace talvora::testing
