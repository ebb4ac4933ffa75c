#pragma once

#include "foundation/Result.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace talvora {

// A key the application presses on the user's behalf.
enum class InjectedKey {
    Character, // the key that types KeyChord::character in the current keyboard layout
    Return,
    Tab,
    Escape,
    DeleteBackward, // Backspace: deletes the character before the caret
    DeleteForward,
    LeftArrow,
    RightArrow,
    UpArrow,
    DownArrow,
    Home,
    End,
    Insert,
};

// One synthetic key press with modifiers: modifiers down, key down, key up, modifiers up.
struct KeyChord {
    static constexpr unsigned kShift = 1;
    static constexpr unsigned kControl = 2;
    static constexpr unsigned kAlt = 4;
    static constexpr unsigned kSuper = 8;

    InjectedKey key = InjectedKey::Character;
    // For InjectedKey::Character: what the key types without Shift (a lower-case letter, a digit, ...).
    char32_t character = 0;
    unsigned modifiers = 0;

    bool operator==(const KeyChord&) const = default;

    // The paste shortcut of this desktop: Control with the key that types "v" in the current layout.
    static KeyChord paste() { return {InjectedKey::Character, U'v', kControl}; }
    // Terminals keep Control+V for the shell (it quotes the next key) and paste on Control+Shift+V.
    static KeyChord terminalPaste() { return {InjectedKey::Character, U'v', kControl | kShift}; }
    // Terminals of the xterm family paste the primary selection, not the clipboard, on Shift+Insert.
    static KeyChord primarySelectionPaste() { return {InjectedKey::Insert, 0, kShift}; }
    static KeyChord pressReturn() { return {InjectedKey::Return, 0, 0}; }
    // Deletes the selection, or the character before the caret.
    static KeyChord deleteBackward() { return {InjectedKey::DeleteBackward, 0, 0}; }
    // Extends the selection by one character to the left.
    static KeyChord selectLeft() { return {InjectedKey::LeftArrow, 0, kShift}; }
};

// The start of the sentence post() fails with where the keyboard layout has no key that types a chord's
// character: a cause that lasts until the user adds a layout that has one.
inline constexpr std::string_view kNoKeyInLayoutFailure = "no key types ";

// Posts synthetic key presses to whatever has the keyboard focus, and reads which keys are held.
// Callable from any thread (calls are serialised).
class KeyInjector {
public:
    virtual ~KeyInjector() = default;

    // Presses the chord `count` times with its modifiers held throughout. Fails with a sentence for the
    // log when a key of the chord has no key in the current keyboard map (beginning with
    // kNoKeyInLayoutFailure) or the input system is not reachable; nothing is posted then. Where no key of
    // the layout types the "v" of KeyChord::paste(), Shift+Insert is pressed instead, which GTK and Qt
    // fields take as paste too.
    virtual Result<void, std::string> post(const KeyChord& chord, int count = 1) = 0;

    // Every key held right now, in shortcut key codes (ShortcutCore/ShortcutKeyCode.h), so callers can
    // wait until the user let go of a shortcut before they press keys themselves.
    virtual Result<std::set<std::uint16_t>, std::string> pressedKeyCodes() = 0;

    // The application took what the last chord asked for (it read the clipboard after a paste chord, so
    // it handled the chord with its modifiers down): modifiers still held for the chord's sake may go up
    // now. Chords posted later keep their own timing. Nothing to do for an injector that lets go at once.
    virtual void lastChordTaken() {}
};

} // namespace talvora
