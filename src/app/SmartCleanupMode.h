#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace talvora {

// How much post-processing a dictation gets.
enum class SmartCleanupMode {
    Smart, // rule-based tidying plus on-device model cleanup
    Basic, // rule-based tidying only
    Exact, // no post-processing of the wording
};

inline constexpr std::array kSmartCleanupModes{SmartCleanupMode::Smart, SmartCleanupMode::Basic,
                                               SmartCleanupMode::Exact};

inline std::string_view rawValue(SmartCleanupMode mode) {
    switch (mode) {
    case SmartCleanupMode::Smart: return "smart";
    case SmartCleanupMode::Basic: return "basic";
    case SmartCleanupMode::Exact: return "exact";
    }
    return "smart";
}

inline std::optional<SmartCleanupMode> smartCleanupModeFromRaw(std::string_view raw) {
    for (auto m : kSmartCleanupModes)
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}

} // namespace talvora
