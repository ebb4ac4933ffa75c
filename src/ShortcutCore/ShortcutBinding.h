#pragma once

#include "ShortcutCore/KeyInputEvent.h"
#include "ShortcutCore/ShortcutModifiers.h"
#include "ShortcutCore/ShortcutRole.h"
#include "foundation/Json.h"
#include "foundation/Value.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// What fires a binding: nothing, an ordinary key (optionally with modifiers), or a modifier key by
// itself (Fn, Right Option, ...).
enum class ShortcutBindingKind { Disabled, Key, ModifierKey };

std::string_view rawValue(ShortcutBindingKind kind);
std::optional<ShortcutBindingKind> shortcutBindingKindFromRaw(std::string_view raw);

// The ready-made shortcuts offered by the editor and the menu.
enum class ShortcutPreset { FnKey, RightOption, F5 };

inline constexpr std::array kShortcutPresets{ShortcutPreset::FnKey, ShortcutPreset::RightOption,
                                             ShortcutPreset::F5};
std::string_view rawValue(ShortcutPreset preset);
std::optional<ShortcutPreset> shortcutPresetFromRaw(std::string_view raw);

// One global shortcut. Stored (user defaults, settings sync) as a JSON object with the keys "keyCode",
// "keyDisplay", "modifiers", "kind", "preset" and "exactModifierKeyCodes"; the last two are left out
// when absent.
struct ShortcutBinding {
    KeyCode keyCode = 0;
    std::string keyDisplay = "Disabled";
    ShortcutModifiers modifiers;
    ShortcutBindingKind kind = ShortcutBindingKind::Disabled;
    std::optional<ShortcutPreset> preset;
    // The modifier keys recorded side by side with the binding; absent means only `modifiers` count.
    std::optional<KeyCodeSet> exactModifierKeyCodes;

    bool operator==(const ShortcutBinding&) const = default;

    // ---- Fixed bindings ----
    static ShortcutBinding disabled();
    static ShortcutBinding forPreset(ShortcutPreset preset);
    // Fn with Command: the default tap-to-toggle shortcut.
    static ShortcutBinding defaultToggle();
    // Esc: the default cancel shortcut, and the cancel key whenever the cancel binding is not a key.
    static ShortcutBinding defaultCancel();

    // ---- Key-code tables ----
    // The nine modifier key codes (54 to 63 without Caps Lock, 57).
    static const KeyCodeSet& modifierKeyCodes();
    static bool isModifierKeyCode(KeyCode keyCode);
    // The logical modifier of a modifier key code, or nothing.
    static std::optional<ShortcutModifiers> modifierForKeyCode(KeyCode keyCode);
    // The union of the logical modifiers of the modifier key codes in the set; other codes are ignored.
    static ShortcutModifiers modifiersFor(const KeyCodeSet& keyCodes);
    // The modifier key codes whose modifier is in `modifiers`.
    static KeyCodeSet matchingModifierKeyCodes(ShortcutModifiers modifiers);
    // Both side keys of every modifier in `modifiers`.
    static KeyCodeSet exactModifierKeyCodesPreservingSides(ShortcutModifiers modifiers);
    // The set restricted to modifier key codes; nothing when nothing is left.
    static std::optional<KeyCodeSet> normalizedExactModifierKeyCodes(const std::optional<KeyCodeSet>& codes);
    // The modifier key codes of the set in display order (Command, Right Command, Control, ...).
    static std::vector<KeyCode> orderedExactModifierKeyCodes(const KeyCodeSet& codes);

    // ---- Labels ----
    static std::vector<std::string>
    modifierDisplayNames(ShortcutModifiers modifiers, const std::optional<KeyCodeSet>& exactModifierKeyCodes);
    // The label of a modifier key shown as a binding's own key ("Right Alt"), or nothing.
    static std::optional<std::string> exactModifierDisplayLabel(KeyCode keyCode);
    // A key's label: from the key tables, else the event's characters (one character upper-cased).
    static std::string displayLabel(KeyCode keyCode, const KeyInputEvent* event = nullptr);

    // ---- Building from captured keys ----
    // A key binding from a key-down event, remembering which modifier sides were held.
    static std::optional<ShortcutBinding> from(const KeyInputEvent& event,
                                               const KeyCodeSet& pressedModifierKeyCodes);
    // A modifier-key binding on a held modifier key, with the other held modifiers.
    static std::optional<ShortcutBinding>
    fromModifierKeyCode(KeyCode keyCode, const KeyCodeSet& pressedModifierKeyCodes, bool allowBareModifier);

    // ---- Matching ----
    // Whether the held modifier sides satisfy a binding's exact codes (see the .cpp for the rule).
    static bool exactModifierKeyCodesMatch(const KeyCodeSet& heldModifierKeyCodes,
                                           const std::optional<KeyCodeSet>& exactModifierKeyCodes,
                                           ShortcutModifiers permittedAdditionalExactMatchModifiers);
    // Whether the cancel key takes a key-down: it is taken before the matcher sees it, whenever the
    // cancel binding is a key binding on that key and its modifiers are held (more may be held, sides
    // are not checked).
    static bool cancelKeyMatches(const ShortcutBinding& cancelBinding, KeyCode keyCode,
                                 const KeyCodeSet& heldModifierKeyCodes);

    // ---- Instance members ----
    std::string displayName() const;
    // kind:keyCode:modifiers:preset-or-custom:exact codes in display order.
    std::string id() const;
    // The number of modifier names shown for the binding; the more specific binding wins.
    std::size_t specificity() const;
    bool isEnabled() const { return kind != ShortcutBindingKind::Disabled; }
    ShortcutBinding withAddedModifiers(ShortcutModifiers added) const;
    // The stored form: exact codes restricted to modifier keys, and every modifier they name in
    // `modifiers` too.
    ShortcutBinding normalizedForStorageMigration() const;

    // Whether both bindings fire on one input with the matcher unable to tell which the user meant:
    // both enabled, same kind and key, some held modifier set activates both, same specificity.
    bool conflicts(const ShortcutBinding& other) const;
    // The same for bindings in known roles. The cancel key is taken before the matcher, so a cancel
    // binding also conflicts with a more specific binding on its key that it would swallow (cancel on
    // Esc hides a toggle on Command + Esc); a more specific cancel binding is what the user meant when
    // both match, and stays allowed.
    bool conflicts(const ShortcutBinding& other, ShortcutRole role, ShortcutRole otherRole) const;
    // Whether one input can fire both bindings: both enabled, same kind and key, some held modifier
    // set activates both. For bindings watched by separate matchers (a transform's shortcut beside the
    // dictation shortcuts or another transform's), where no matcher picks the more specific one.
    bool firesTogetherWith(const ShortcutBinding& other) const;

    // ---- JSON ----
    OrderedJson toJson() const;
    // Nothing when a required key is missing, a value has the wrong type or range, or a raw value is
    // unknown.
    static std::optional<ShortcutBinding> fromJson(const Json& object);
    // The compact JSON text, as stored in the user defaults.
    std::string encoded() const;
    Data encodedData() const;
    static std::optional<ShortcutBinding> decode(std::string_view text);
    static std::optional<ShortcutBinding> decode(const Data& data);

private:
    std::optional<KeyCodeSet> displayedExactModifierKeyCodes() const;
};

} // namespace talvora
