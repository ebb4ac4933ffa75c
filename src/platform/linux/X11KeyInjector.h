#pragma once

#include "platform/KeyInjector.h"
#include "platform/linux/LayoutKey.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

namespace x11 {
class Connection;
}

// Synthetic keys through the XTEST extension, typed into whatever has the keyboard focus. Keys are
// looked up in the keyboard map and layout group current at each call, so the paste key follows a
// layout switch ("v" on another key). A character the active group lacks is typed in another group of
// the layout, locked for the chord and put back; where no group has it (a Cyrillic or Hebrew layout
// alone) and it is a Latin letter of a shortcut, on a spare key code lent the letter, which keeps it
// until the layout gets one of its own or the injector closes. Control with the key at the Latin "v" position
// would be another shortcut there, so it is never sent in its place. Opens its own connection on first use
// and again after the server dropped it (the call that finds it dropped fails).
class X11KeyInjector final : public KeyInjector {
public:
    // `displayName` empty: $DISPLAY.
    explicit X11KeyInjector(std::string displayName = {});
    ~X11KeyInjector() override;
    X11KeyInjector(const X11KeyInjector&) = delete;
    X11KeyInjector& operator=(const X11KeyInjector&) = delete;

    Result<void, std::string> post(const KeyChord& chord, int count = 1) override;
    Result<std::set<std::uint16_t>, std::string> pressedKeyCodes() override;

    // The evdev code of the key that types `character` without Shift in the current layout, for keys
    // pressed below the X server (a virtual keyboard device): on a server fed by evdev, as the X
    // compatibility server of a Wayland session is, X key codes are the evdev codes plus 8.
    std::optional<int> evdevKeyTyping(char32_t character);
    // Where the layout now has the key that types `character` without Shift, by its evdev code: in the
    // active group, else in another one, else nowhere (Unknown when the map cannot be read).
    LayoutKey layoutKeyTyping(char32_t character);

private:
    Result<x11::Connection*, std::string> connection();
    Failure<std::string> lost();

    // Gives the lent key code its old (empty) symbols back.
    void returnLentKey();

    std::mutex mutex_;
    std::string displayName_;
    std::unique_ptr<x11::Connection> connection_;
    struct LentKey {
        unsigned xKeyCode = 0;
        unsigned long keysym = 0;
        std::vector<unsigned long> previous; // the key's symbols before, per the core map's width
    };
    std::optional<LentKey> lent_;
};

} // namespace talvora
