#pragma once

#include <array>

namespace talvora {

// The four dictation shortcuts: hold to talk, tap to toggle hands-free, paste the last transcript
// again, and cancel.
enum class ShortcutRole { Hold, Toggle, CopyAgain, Cancel };

inline constexpr std::array kShortcutRoles{ShortcutRole::Hold, ShortcutRole::Toggle, ShortcutRole::CopyAgain,
                                           ShortcutRole::Cancel};

} // namespace talvora
