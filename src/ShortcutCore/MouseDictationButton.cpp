#include "ShortcutCore/MouseDictationButton.h"

namespace talvora {

std::string MouseDictationButton::displayName(int buttonNumber) {
    if (buttonNumber < 2) return "Unsupported button";
    if (buttonNumber == 2) return "Middle Button";
    // People count buttons from one.
    return "Button " + std::to_string(static_cast<long long>(buttonNumber) + 1);
}

} // namespace talvora
