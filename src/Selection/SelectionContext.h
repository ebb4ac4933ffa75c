#pragma once

#include "platform/GlobalPointer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace talvora {

// One selection read from another application: what was selected, where, and the point the rewrite
// bubble and the action panel are placed at.
struct SelectionContext {
    std::string text; // exactly as the focused element reported it, not trimmed
    std::optional<std::string> appName;
    std::optional<std::string> bundleID; // the application's identifier (its desktop entry id on Linux)
    std::optional<std::string> windowTitle;
    int32_t pid = 0; // the application in front when the selection was read; pasting checks it still is
    ScreenPoint anchor; // desktop coordinates (logical pixels, y grows downwards)

    bool operator==(const SelectionContext&) const = default;
};

} // namespace talvora
