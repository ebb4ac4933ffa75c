#pragma once

namespace talvora {

// What would receive keys typed now, as far as the window system tells.
enum class KeyboardHolder {
    Window,  // a window has the keyboard (another application's or ours), or the desktop cannot tell
    OwnMenu, // a menu or popup of ours is open: it takes every key until it closes
    Nobody,  // no window has the keyboard (the user clicked the empty desktop): keys go nowhere
};

} // namespace talvora
