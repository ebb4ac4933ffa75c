#pragma once

#include <string>

namespace talvora {

// The extra mouse button used for push-to-talk dictation. Button numbers are zero-based: 0 primary,
// 1 secondary, 2 middle, 3 and up the extra buttons.
struct MouseDictationButton {
    // "Unsupported button" for the primary and secondary buttons, "Middle Button", else "Button n+1".
    static std::string displayName(int buttonNumber);
};

} // namespace talvora
