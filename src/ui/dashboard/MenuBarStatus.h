#pragma once

#include <string>

namespace talvora {

struct MenuBarStatus {
    // Whole seconds as "m:ss" below an hour and "h:mm:ss" from an hour on; negative counts as 0.
    static std::string elapsedText(double seconds);
};

} // namespace talvora
