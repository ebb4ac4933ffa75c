#include "platform/linux/X11KeyInjector.h"

#include "ShortcutCore/ShortcutKeyCode.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11KeyMap.h"

#include "platform/linux/X11Headers.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace talvora {

namespace {

namespace K = ShortcutKeyCode;

struct KeyName {
    X11KeyMap::KeySymbol keysym;
    KeyCode position; // where the key sits on a US keyboard, when the layout has no such symbol
    const char* name;
};

KeyName namedKey(InjectedKey key) {
    switch (key) {
    case InjectedKey::Return: return {XK_Return, K::kReturn, "Return"};
    case InjectedKey::Tab: return {XK_Tab, K::kTab, "Tab"};
    case InjectedKey::Escape: return {XK_Escape, K::kEscape, "Escape"};
    case InjectedKey::DeleteBackward: return {XK_BackSpace, K::kDelete, "Backspace"};
    case InjectedKey::DeleteForward: return {XK_Delete, K::kForwardDelete, "Delete"};
    case InjectedKey::LeftArrow: return {XK_Left, K::kLeftArrow, "Left"};
    case InjectedKey::RightArrow: return {XK_Right, K::kRightArrow, "Right"};
    case InjectedKey::UpArrow: return {XK_Up, K::kUpArrow, "Up"};
    case InjectedKey::DownArrow: return {XK_Down, K::kDownArrow, "Down"};
    case InjectedKey::Home: return {XK_Home, K::kHome, "Home"};
    case InjectedKey::End: return {XK_End, K::kEnd, "End"};
    case InjectedKey::Insert: return {XK_Insert, K::kHelp, "Insert"};
    case InjectedKey::Character: break;
    }
    return {NoSymbol, 0, "?"};
}

X11KeyMap::KeySymbol keysymOf(char32_t character) {
    // Latin-1 symbols are the code points themselves; the rest of Unicode has its own range.
    return character < 0x100 ? character : (0x01000000 | character);
}

std::string describe(char32_t character) {
    if (character >= 0x20 && character < 0x7F) return std::string("\"") + static_cast<char>(character) + "\"";
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
    return text;
}

// A key of the map for a named key or modifier `keysym`: in the current group, else at the US position
// `position` (0: none).
std::optional<X11KeyMap::TypingKey> resolve(const X11KeyMap& map, X11KeyMap::KeySymbol keysym, int group,
                                            std::optional<KeyCode> position) {
    if (auto key = map.keyTyping(keysym, group)) return key;
    if (position) {
        auto keys = map.toXKeyCodes(*position);
        if (!keys.empty()) return X11KeyMap::TypingKey{keys.front(), false};
    }
    return std::nullopt;
}

} // namespace

X11KeyInjector::X11KeyInjector(std::string displayName, std::filesystem::path lendRecord)
    : displayName_(std::move(displayName)), lendRecord_(std::move(lendRecord)) {}

X11KeyInjector::~X11KeyInjector() {
    std::lock_guard lock(mutex_);
    returnLentKey();
}

Result<x11::Connection*, std::string> X11KeyInjector::connection() {
    if (connection_ && !connection_->isBroken()) return connection_.get();
    connection_.reset();
    auto opened = x11::Connection::open(displayName_);
    if (!opened) return fail(opened.error());
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(opened.value()->display(), &event, &error, &major, &minor))
        return fail(std::string("the X server has no XTEST extension"));
    connection_ = std::move(opened).value();
    return connection_.get();
}

Failure<std::string> X11KeyInjector::lost() {
    // Closed by the thread that saw it break, the only one Xlib lets close it; the next call opens anew.
    connection_.reset();
    return fail(std::string("the X server closed the connection"));
}

Result<void, std::string> X11KeyInjector::post(const KeyChord& chord, int count) {
    std::lock_guard lock(mutex_);
    if (count < 1) return {};
    auto opened = connection();
    if (!opened) return fail(opened.error());
    x11::Connection& x = *opened.value();
    Display* display = x.display();

    X11KeyMap map = X11KeyMap::read(display);
    if (x.isBroken()) return lost();
    if (!map.error().empty()) return fail(map.error());
    XkbStateRec state{};
    const bool stateRead = XkbGetState(display, XkbUseCoreKbd, &state) == x11::kSuccess;
    const int activeGroup = stateRead ? state.group : 0;
    // The group the chord is typed in: the active one unless the character is only in another.
    int group = activeGroup;

    std::optional<X11KeyMap::TypingKey> key;
    std::string keyName;
    if (chord.key == InjectedKey::Character) {
        const X11KeyMap::KeySymbol keysym = keysymOf(chord.character);
        keyName = describe(chord.character);
        key = map.keyTyping(keysym, activeGroup);
        if (lent_ && lent_->keysym == keysym && (!key || key->xKeyCode != lent_->xKeyCode)) {
            // The layout changed since: it has the character on a key of its own now, or took the
            // lent key code back.
            returnLentKey();
        }
        for (int other = 0; !key && stateRead && other < map.groupCount(); ++other)
            if (other != activeGroup && (key = map.keyTyping(keysym, other))) group = other;
        if (!key && chord.character >= U'a' && chord.character <= U'z') {
            // No group types the letter of a shortcut: a key code nobody uses is lent it (its Shift level
            // the upper case), as every client reads the new symbols before the keys that follow.
            const auto spare = map.spareKeyCode();
            if (!spare) return fail("no key types " + keyName + " in the current keyboard layout");
            int width = 0;
            KeySym* current = XGetKeyboardMapping(display, static_cast<KeyCode>(*spare), 1, &width);
            if (!current || width < 2) {
                if (current) XFree(current);
                return fail("no key types " + keyName + " in the current keyboard layout");
            }
            std::vector<KeySym> lentSymbols(static_cast<std::size_t>(width), NoSymbol);
            LentKey lentKey{*spare, keysym, std::vector<unsigned long>(current, current + width)};
            XFree(current);
            // Noted first: a run killed before it gives the key code back leaves it to the next start. A
            // record that cannot be written costs only that; the paste matters more.
            writeLendRecord(DisplayString(display), lentKey);
            KeySym lower = NoSymbol, upper = NoSymbol;
            XConvertCase(keysym, &lower, &upper);
            lentSymbols[0] = keysym;
            lentSymbols[1] = upper != keysym ? upper : keysym;
            XChangeKeyboardMapping(display, static_cast<int>(*spare), width, lentSymbols.data(), 1);
            auto errors = x.sync();
            if (x.isBroken()) return lost();
            if (!errors.empty()) {
                removeLendRecord();
                return fail("the X server refused to lend a key code to " + keyName + " (error " +
                            std::to_string(errors.front().errorCode) + ")");
            }
            lent_ = std::move(lentKey);
            map = X11KeyMap::read(display);
            if (x.isBroken()) return lost();
            if (!map.error().empty()) return fail(map.error());
            key = map.keyTyping(keysym, activeGroup);
            if (!key || key->xKeyCode != *spare) {
                returnLentKey();
                return fail("no key types " + keyName + " in the current keyboard layout");
            }
        }
    } else {
        const KeyName named = namedKey(chord.key);
        key = resolve(map, named.keysym, group, named.position);
        keyName = named.name;
    }
    if (!key) return fail("no key types " + keyName + " in the current keyboard layout");

    unsigned modifiers = chord.modifiers;
    if (key->needsShift) modifiers |= KeyChord::kShift;
    const struct {
        unsigned bit;
        X11KeyMap::KeySymbol keysym;
        KeyCode position;
        const char* name;
    } kModifierKeys[] = {{KeyChord::kControl, XK_Control_L, K::kControl, "Control"},
                         {KeyChord::kAlt, XK_Alt_L, K::kOption, "Alt"},
                         {KeyChord::kSuper, XK_Super_L, K::kCommand, "Super"},
                         {KeyChord::kShift, XK_Shift_L, K::kShift, "Shift"}};
    std::vector<unsigned> held;
    for (const auto& modifier : kModifierKeys) {
        if (!(modifiers & modifier.bit)) continue;
        auto modifierKey = resolve(map, modifier.keysym, group, modifier.position);
        if (!modifierKey)
            return fail(std::string("no ") + modifier.name + " key in the current keyboard map");
        held.push_back(modifierKey->xKeyCode);
    }

    x.sync();
    // The effective group is the sum of the base, latched and locked ones; only the lock is ours to set.
    const int groups = std::max(map.groupCount(), 1);
    const auto lockFor = [&](int wanted) {
        return ((wanted - state.base_group - state.latched_group) % groups + groups) % groups;
    };
    if (group != activeGroup) XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(lockFor(group)));
    for (unsigned modifierKey : held) XTestFakeKeyEvent(display, modifierKey, x11::kTrue, CurrentTime);
    for (int i = 0; i < count; ++i) {
        XTestFakeKeyEvent(display, key->xKeyCode, x11::kTrue, CurrentTime);
        XTestFakeKeyEvent(display, key->xKeyCode, x11::kFalse, CurrentTime);
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        XTestFakeKeyEvent(display, *it, x11::kFalse, CurrentTime);
    if (group != activeGroup) XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(state.locked_group));
    auto errors = x.sync();
    if (x.isBroken()) return lost();
    if (!errors.empty())
        return fail("the X server refused a synthetic key (error " +
                    std::to_string(errors.front().errorCode) + ")");
    return {};
}

void X11KeyInjector::returnLentKey() {
    if (!lent_) return;
    const LentKey lentKey = *std::exchange(lent_, std::nullopt);
    // A connection the server dropped: the next start gives the key code back from the record.
    if (!connection_ || connection_->isBroken()) return;
    giveBack(connection_->display(), lentKey);
    connection_->sync();
    if (!connection_->isBroken()) removeLendRecord();
}

bool X11KeyInjector::giveBack(Display* display, const LentKey& lentKey) {
    // A new layout loaded since replaced the whole map: the key code is the new layout's to use.
    int width = 0;
    KeySym* current = XGetKeyboardMapping(display, static_cast<KeyCode>(lentKey.xKeyCode), 1, &width);
    const bool stillLent = current && width > 0 && current[0] == lentKey.keysym;
    if (current) XFree(current);
    if (!stillLent || lentKey.previous.empty()) return false;
    std::vector<KeySym> previous(lentKey.previous.begin(), lentKey.previous.end());
    XChangeKeyboardMapping(display, static_cast<int>(lentKey.xKeyCode), static_cast<int>(previous.size()),
                           previous.data(), 1);
    return true;
}

// The record: "display <name>", "keycode <n>", "keysym <n>", "previous <n> <n> ...", one a line.
void X11KeyInjector::writeLendRecord(const std::string& display, const LentKey& lentKey) {
    if (lendRecord_.empty()) return;
    std::string text = "display " + display + "\nkeycode " + std::to_string(lentKey.xKeyCode) + "\nkeysym " +
                       std::to_string(lentKey.keysym) + "\nprevious";
    for (unsigned long symbol : lentKey.previous) text += " " + std::to_string(symbol);
    text += "\n";
    std::filesystem::path partial = lendRecord_;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, lendRecord_, error);
    if (error) std::filesystem::remove(partial, error);
}

void X11KeyInjector::removeLendRecord() {
    if (lendRecord_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(lendRecord_, ignored);
}

std::optional<std::string> X11KeyInjector::returnKeyLeftLent() {
    std::lock_guard lock(mutex_);
    if (lendRecord_.empty()) return std::nullopt;
    std::ifstream in(lendRecord_, std::ios::binary);
    if (!in) return std::nullopt;
    std::string recordedDisplay;
    LentKey lentKey;
    bool complete = false;
    for (std::string line; std::getline(in, line) && line.size() < 4096;) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (name == "display") {
            std::getline(fields >> std::ws, recordedDisplay);
        } else if (name == "keycode") {
            fields >> lentKey.xKeyCode;
        } else if (name == "keysym") {
            fields >> lentKey.keysym;
        } else if (name == "previous") {
            for (unsigned long symbol = 0; lentKey.previous.size() < 16 && fields >> symbol;)
                lentKey.previous.push_back(symbol);
            complete = true;
        }
    }
    in.close();
    if (!complete || recordedDisplay.empty() || lentKey.xKeyCode < 8 || lentKey.xKeyCode > 255 ||
        lentKey.keysym == NoSymbol || lentKey.previous.empty()) {
        removeLendRecord(); // damaged: it names nothing that could be given back
        return std::nullopt;
    }
    auto opened = connection();
    if (!opened) return std::nullopt; // kept for a start that reaches the display
    Display* display = opened.value()->display();
    // Another display's lend is that display's to give back.
    if (recordedDisplay != DisplayString(display)) return std::nullopt;
    std::optional<std::string> given;
    if (giveBack(display, lentKey))
        given = "key code " + std::to_string(lentKey.xKeyCode) + " (lent " +
                (XKeysymToString(lentKey.keysym) ? XKeysymToString(lentKey.keysym) : "?") + ")";
    opened.value()->sync();
    removeLendRecord();
    return given;
}

std::optional<int> X11KeyInjector::evdevKeyTyping(char32_t character) {
    const LayoutKey key = layoutKeyTyping(character);
    if (key.where != LayoutKey::Where::ActiveGroup) return std::nullopt;
    return key.evdevCode;
}

LayoutKey X11KeyInjector::layoutKeyTyping(char32_t character) {
    // X key codes start at 8 where evdev's start at 0.
    constexpr unsigned kEvdevOffset = 8;
    std::lock_guard lock(mutex_);
    auto opened = connection();
    if (!opened) return {};
    Display* display = opened.value()->display();
    const X11KeyMap map = X11KeyMap::read(display);
    if (opened.value()->isBroken()) {
        lost();
        return {};
    }
    if (!map.error().empty()) return {};
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != x11::kSuccess) return {};
    const int activeGroup = state.group;
    const auto unshifted = [&](int group) {
        auto key = map.keyTyping(keysymOf(character), group);
        return key && !key->needsShift && key->xKeyCode >= kEvdevOffset ? key : std::nullopt;
    };
    if (auto key = unshifted(activeGroup))
        return {LayoutKey::Where::ActiveGroup, static_cast<int>(key->xKeyCode - kEvdevOffset)};
    for (int group = 0; group < map.groupCount(); ++group)
        if (group != activeGroup)
            if (auto key = unshifted(group))
                return {LayoutKey::Where::OtherGroup, static_cast<int>(key->xKeyCode - kEvdevOffset)};
    return {LayoutKey::Where::Nowhere, 0};
}

Result<std::set<std::uint16_t>, std::string> X11KeyInjector::pressedKeyCodes() {
    std::lock_guard lock(mutex_);
    auto opened = connection();
    if (!opened) return fail(opened.error());
    Display* display = opened.value()->display();
    const X11KeyMap map = X11KeyMap::read(display);
    if (opened.value()->isBroken()) return lost();
    if (!map.error().empty()) return fail(map.error());
    char keys[32] = {};
    XQueryKeymap(display, keys);
    if (opened.value()->isBroken()) return lost();
    std::vector<unsigned> down;
    for (unsigned key = 0; key < 256; ++key)
        if (keys[key / 8] & (1 << (key % 8))) down.push_back(key);
    return map.toShortcutKeyCodes(down);
}

} // namespace talvora
