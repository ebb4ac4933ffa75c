#pragma once

#include "platform/KeyInjector.h"
#include "platform/linux/LayoutKey.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace talvora {

namespace x11 {
class Connection;
}

// Synthetic keys through the XTEST extension, typed into whatever has the keyboard focus. Keys are
// looked up in the keyboard map and layout group current at each call, so the paste key follows a
// layout switch ("v" on another key). A character the active group lacks is typed in another group of
// the layout, locked for the chord and put back; where no group has it (a Cyrillic or Hebrew layout
// alone) and it is a Latin letter of a shortcut, on a spare key code lent the letter, which keeps it
// until the layout gets one of its own or the injector closes (a lend that a crash left behind is given back at
// the next start, see returnKeyLeftLent). Control with the key at the Latin "v" position
// would be another shortcut there, so it is never sent in its place. Opens its own connection on first use
// and again after the server dropped it (the call that finds it dropped fails).
class X11KeyInjector final : public KeyInjector {
public:
    // `displayName` empty: $DISPLAY. `lendRecord`: a file in a folder of this user's own where a lent key
    // code is noted before it is lent and until it is given back (empty: none).
    explicit X11KeyInjector(std::string displayName = {}, std::filesystem::path lendRecord = {});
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

    // A key code that an earlier run lent and could not give back (it was killed during a paste): where
    // the record names this display and the key code still has the letter we lent it, it gets its old
    // symbols back; the record goes either way. Call once at start-up. Returns what was given back (for
    // the log), or nothing.
    std::optional<std::string> returnKeyLeftLent();

private:
    Result<x11::Connection*, std::string> connection();
    Failure<std::string> lost();

    struct LentKey;
    // Gives the lent key code its old (empty) symbols back.
    void returnLentKey();
    // Gives `lentKey` back on `display` where it still has the letter it was lent.
    static bool giveBack(_XDisplay* display, const LentKey& lentKey);
    void writeLendRecord(const std::string& display, const LentKey& lentKey);
    void removeLendRecord();

    std::mutex mutex_;
    std::string displayName_;
    std::filesystem::path lendRecord_;
    std::unique_ptr<x11::Connection> connection_;
    struct LentKey {
        unsigned xKeyCode = 0;
        unsigned long keysym = 0;
        std::vector<unsigned long> previous; // the key's symbols before, per the core map's width
    };
    std::optional<LentKey> lent_;
};

} // namespace talvora
