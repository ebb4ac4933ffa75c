#pragma once

#include <array>

namespace talvora {

// The four dictation shortcuts: hold to talk, tap to toggle hands-free, paste the last transcript
// again, and cancel.
enum class ShortcutRole { Hold, Toggle, CopyAgain, Cancel };

inline constexpr std::array kShortcutRoles{ShortcutRole::Hold, ShortcutRole::Toggle, ShortcutRole::CopyAgain,
                                           ShortcutRole::Cancel};

// The shortcut's id with the desktop's shortcut service ("hold", "toggle", "paste-again", "cancel").
constexpr const char* desktopShortcutId(ShortcutRole role) {
    switch (role) {
    case ShortcutRole::Hold: return "hold";
    case ShortcutRole::Toggle: return "toggle";
    case ShortcutRole::CopyAgain: return "paste-again";
    case ShortcutRole::Cancel: return "cancel";
    }
    return "";
}

} // namespace talvora
