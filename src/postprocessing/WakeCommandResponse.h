#pragma once

#include <string>

namespace talvora {

// The result of a wake command: the text, and whether it takes the place of the text the user
// dictated last (otherwise it is inserted at the caret).
struct WakeCommandResponse {
    std::string text;
    bool replacesPreviousText = false;
    std::string prompt;
    double latency = 0; // seconds of the model call

    bool operator==(const WakeCommandResponse&) const = default;
};

} // namespace talvora
