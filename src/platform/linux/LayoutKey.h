#pragma once

namespace talvora {

// Where the keyboard layout the compositor has now puts a character, for keys pressed below the X server
// (a virtual keyboard's, the remote desktop portal's key codes), which the compositor reads in that layout.
struct LayoutKey {
    enum class Where {
        ActiveGroup, // a key types it in the group the user has now
        OtherGroup,  // only a key of another group of the layout does (toolkits match shortcuts there)
        Nowhere,     // no key of the layout types it (a Cyrillic or Hebrew layout alone, for "v")
        Unknown,     // the layout could not be read
    };
    Where where = Where::Unknown;
    int evdevCode = 0; // the key, for ActiveGroup and OtherGroup
};

} // namespace talvora
