#pragma once

namespace talvora {

// What would receive keys typed now, as far as the window system tells.
enum class KeyboardHolder {
    Window,      // a window has the keyboard (another application's or ours), or the desktop cannot tell
    OwnMenu,     // a menu or popup of ours is open: it takes every key until it closes
    Nobody,      // no window has the keyboard (the user clicked the empty desktop): keys go nowhere
    AnotherGrab, // another client holds the keyboard (its menu is open): every key goes to it until it lets
                 // go
    OwnShortcut, // our own shortcut is held: its grab takes the keys, and applications see no focus meanwhile
    FrontPopover, // the program whose window has the keyboard holds it for a popover of its own (a rename
                  // field): keys go to that popover, as long as it stays open
};

} // namespace talvora
