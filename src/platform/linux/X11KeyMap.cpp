#include "platform/linux/X11KeyMap.h"

#include "ShortcutCore/ShortcutKeyCode.h"

#include "platform/linux/X11Headers.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace talvora {

namespace {

namespace K = ShortcutKeyCode;

// XF86XK_Fn: the header spells it with a helper macro it undefines again.
constexpr X11KeyMap::KeySymbol kFnKeysym = 0x10081000 + 0x1D0;

// Keys known by what they do rather than where they sit.
constexpr std::pair<X11KeyMap::KeySymbol, KeyCode> kSymbolKeys[] = {
    // Modifiers, on their side.
    {XK_Shift_L, K::kShift},
    {XK_Shift_R, K::kRightShift},
    {XK_Control_L, K::kControl},
    {XK_Control_R, K::kRightControl},
    {XK_Alt_L, K::kOption},
    {XK_Alt_R, K::kRightOption},
    {XK_Meta_L, K::kOption},
    {XK_Meta_R, K::kRightOption},
    {XK_Super_L, K::kCommand},
    {XK_Super_R, K::kRightCommand},
    {XK_Caps_Lock, K::kCapsLock},
    {kFnKeysym, K::kFunction},
    // Named keys.
    {XK_Escape, K::kEscape},
    {XK_Return, K::kReturn},
    {XK_KP_Enter, K::kKeypadEnter},
    {XK_Tab, K::kTab},
    {XK_ISO_Left_Tab, K::kTab},
    {XK_BackSpace, K::kDelete},
    {XK_Delete, K::kForwardDelete},
    {XK_Insert, K::kHelp},
    {XK_Help, K::kHelp},
    {XK_Home, K::kHome},
    {XK_End, K::kEnd},
    {XK_Prior, K::kPageUp},
    {XK_Next, K::kPageDown},
    {XK_Left, K::kLeftArrow},
    {XK_Right, K::kRightArrow},
    {XK_Down, K::kDownArrow},
    {XK_Up, K::kUpArrow},
    // Function keys.
    {XK_F1, K::kF1},
    {XK_F2, K::kF2},
    {XK_F3, K::kF3},
    {XK_F4, K::kF4},
    {XK_F5, K::kF5},
    {XK_F6, K::kF6},
    {XK_F7, K::kF7},
    {XK_F8, K::kF8},
    {XK_F9, K::kF9},
    {XK_F10, K::kF10},
    {XK_F11, K::kF11},
    {XK_F12, K::kF12},
    {XK_F13, K::kF13},
    {XK_F14, K::kF14},
    {XK_F15, K::kF15},
    {XK_F16, K::kF16},
    {XK_F17, K::kF17},
    {XK_F18, K::kF18},
    {XK_F19, K::kF19},
    {XK_F20, K::kF20},
};

// First symbols that make a key choose characters rather than be a modifier of shortcuts.
constexpr X11KeyMap::KeySymbol kCharacterChoosers[] = {
    XK_ISO_Level3_Shift, XK_ISO_Level3_Latch, XK_ISO_Level3_Lock, XK_ISO_Level5_Shift,
    XK_ISO_Level5_Latch, XK_ISO_Level5_Lock,  XK_Mode_switch,     XK_Multi_key,
};

bool choosesCharacters(X11KeyMap::KeySymbol keysym) {
    for (auto chooser : kCharacterChoosers)
        if (chooser == keysym) return true;
    return false;
}

// Dead keys (accents typed before the letter they go on) have a range of their own.
bool isDeadKey(X11KeyMap::KeySymbol keysym) { return keysym >= 0xfe50 && keysym <= 0xfe9f; }

// A few positional keys and their kernel numbers: where the server names its keys, they tell whether
// it numbers them like the kernel.
constexpr std::pair<const char*, unsigned> kKernelNumberProbes[] = {
    {"AC01", 38}, {"AD01", 24}, {"AE01", 10}, {"AB01", 52}, {"SPCE", 65}, {"ESC", 9},
};

} // namespace

std::optional<KeyCode> X11KeyMap::shortcutKeyCode(unsigned xKeyCode, KeySymbol keysym) {
    if (keysym != NoSymbol)
        for (const auto& [symbol, code] : kSymbolKeys)
            if (symbol == keysym) return code;
    // Everything else by position: a physical modifier key the layout turned into something unnamed
    // (Right Alt as the third-level or compose key) stays that modifier key.
    if (xKeyCode < K::kX11KeyCodeOffset) return std::nullopt;
    return K::fromLinuxKeyCode(static_cast<std::uint16_t>(xKeyCode - K::kX11KeyCodeOffset));
}

X11KeyMap X11KeyMap::read(_XDisplay* display) {
    X11KeyMap map;
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
        map.error_ = "the X server has no keyboard extension";
        return map;
    }
    XkbDescPtr desc = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!desc) {
        map.error_ = "the X server did not send its keyboard map";
        return map;
    }
    if (XkbGetNames(display, XkbKeyNamesMask, desc) == x11::kSuccess && desc->names && desc->names->keys) {
        int named = 0, agreeing = 0;
        for (const auto& [name, keyCode] : kKernelNumberProbes) {
            if (keyCode < desc->min_key_code || keyCode > desc->max_key_code) continue;
            const char* keyName = desc->names->keys[keyCode].name;
            if (!keyName[0]) continue;
            ++named;
            if (std::strncmp(keyName, name, XkbKeyNameLength) == 0) ++agreeing;
        }
        map.kernelKeyNumbers_ = named == 0 || agreeing * 2 > named;
    }
    map.minKeyCode_ = desc->min_key_code;
    map.maxKeyCode_ = std::min<unsigned>(desc->max_key_code, 255);
    for (int keyCode = desc->min_key_code; keyCode <= desc->max_key_code && keyCode < 256; ++keyCode) {
        const int groups = XkbKeyNumGroups(desc, keyCode);
        map.groupCount_ = std::max(map.groupCount_, groups);
        auto& symbols = map.symbols_[keyCode];
        for (int group = 0; group < groups; ++group) {
            const int width = XkbKeyGroupWidth(desc, keyCode, group);
            symbols.push_back({width > 0 ? XkbKeySymEntry(desc, keyCode, 0, group) : NoSymbol,
                               width > 1 ? XkbKeySymEntry(desc, keyCode, 1, group) : NoSymbol});
        }
        const KeySymbol first = symbols.empty() ? NoSymbol : symbols.front()[0];
        if (map.kernelKeyNumbers_)
            map.shortcutCodes_[keyCode] = shortcutKeyCode(static_cast<unsigned>(keyCode), first);
        else if (first != NoSymbol)
            // Positions mean nothing here: only keys known by their symbol count.
            for (const auto& [symbol, code] : kSymbolKeys)
                if (symbol == first) map.shortcutCodes_[keyCode] = code;
        for (const auto& levels : symbols)
            if (choosesCharacters(levels[0]) || isDeadKey(levels[0])) map.typesCharacters_[keyCode] = true;
        if (map.shortcutCodes_[keyCode] == K::kRightOption)
            for (const auto& levels : symbols)
                if (choosesCharacters(levels[0])) map.rightAltTypesCharacters_ = true;
    }
    XkbFreeKeyboard(desc, 0, x11::kTrue);
    return map;
}

std::optional<KeyCode> X11KeyMap::toShortcutKeyCode(unsigned xKeyCode) const {
    return xKeyCode < shortcutCodes_.size() ? shortcutCodes_[xKeyCode] : std::nullopt;
}

std::vector<unsigned> X11KeyMap::toXKeyCodes(KeyCode keyCode) const {
    std::vector<unsigned> found;
    for (unsigned x = 0; x < shortcutCodes_.size(); ++x)
        if (shortcutCodes_[x] == keyCode) found.push_back(x);
    return found;
}

KeyCodeSet X11KeyMap::keyCodes() const {
    KeyCodeSet codes;
    for (const auto& code : shortcutCodes_)
        if (code) codes.insert(*code);
    return codes;
}

KeyCodeSet X11KeyMap::toShortcutKeyCodes(const std::vector<unsigned>& xKeyCodes) const {
    KeyCodeSet codes;
    for (unsigned x : xKeyCodes)
        if (auto code = toShortcutKeyCode(x)) codes.insert(*code);
    return codes;
}

std::optional<X11KeyMap::TypingKey> X11KeyMap::keyTyping(KeySymbol keysym, int group) const {
    if (keysym == NoSymbol || group < 0) return std::nullopt;
    for (int level = 0; level < 2; ++level)
        for (unsigned x = 0; x < symbols_.size(); ++x) {
            const auto& groups = symbols_[x];
            if (groups.empty()) continue;
            // Keys with fewer groups wrap around, as the server does.
            if (groups[static_cast<std::size_t>(group) % groups.size()][level] == keysym)
                return TypingKey{x, level == 1};
        }
    return std::nullopt;
}

std::optional<unsigned> X11KeyMap::spareKeyCode() const {
    // From the top: the highest codes are the least likely to come from a real key.
    for (unsigned x = maxKeyCode_; x >= minKeyCode_ && x >= 8; --x) {
        bool used = false;
        for (const auto& levels : symbols_[x])
            if (levels[0] != NoSymbol || levels[1] != NoSymbol) used = true;
        if (!used) return x;
    }
    return std::nullopt;
}

} // namespace talvora
