#include "ShortcutCore/ShortcutBinding.h"

#include "ShortcutCore/ShortcutKeyCode.h"
#include "foundation/SettingsStore.h"
#include "foundation/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace talvora {

namespace {

using namespace ShortcutKeyCode;

struct KeyName {
    KeyCode code;
    const char* name;
};

constexpr KeyName kModifierKeyNames[] = {
    {kRightCommand, "Right Command"},
    {kCommand, "Command"},
    {kShift, "Shift"},
    {kOption, "Option"},
    {kControl, "Control"},
    {kRightShift, "Right Shift"},
    {kRightOption, "Right Option"},
    {kRightControl, "Right Control"},
    {kFunction, "Fn"},
};

constexpr KeyName kSpecialKeyNames[] = {
    {k1, "1"},
    {k2, "2"},
    {k3, "3"},
    {k4, "4"},
    {k5, "5"},
    {k6, "6"},
    {k7, "7"},
    {k8, "8"},
    {k9, "9"},
    {k0, "0"},
    {kMinus, "-"},
    {kEqual, "="},
    {kLeftBracket, "["},
    {kRightBracket, "]"},
    {kBackslash, "\\"},
    {kSemicolon, ";"},
    {kQuote, "'"},
    {kComma, ","},
    {kPeriod, "."},
    {kSlash, "/"},
    {kGrave, "`"},
    {kReturn, "↩"},
    {kTab, "⇥"},
    {kSpace, "Space"},
    {kDelete, "⌫"},
    {kEscape, "Esc"},
    {kForwardDelete, "Del"},
    {kLeftArrow, "←"},
    {kRightArrow, "→"},
    {kDownArrow, "↓"},
    {kUpArrow, "↑"},
    {kHome, "Home"},
    {kEnd, "End"},
    {kPageUp, "Pg Up"},
    {kPageDown, "Pg Down"},
};

constexpr KeyName kFunctionKeyNames[] = {
    {kF1, "F1"},   {kF2, "F2"},   {kF3, "F3"},   {kF4, "F4"},   {kF5, "F5"},   {kF6, "F6"},   {kF7, "F7"},
    {kF8, "F8"},   {kF9, "F9"},   {kF10, "F10"}, {kF11, "F11"}, {kF12, "F12"}, {kF13, "F13"}, {kF14, "F14"},
    {kF15, "F15"}, {kF16, "F16"}, {kF17, "F17"}, {kF18, "F18"}, {kF19, "F19"}, {kF20, "F20"},
};

constexpr KeyName kExactModifierDisplayLabels[] = {
    {kRightCommand, "Right Super"},
    {kCommand, "Super"},
    {kShift, "Shift"},
    {kOption, "Alt"},
    {kControl, "Ctrl"},
    {kRightShift, "Right Shift"},
    {kRightOption, "Right Alt"},
    {kRightControl, "Right Ctrl"},
    {kFunction, "Fn"},
};

// Which modifier key codes produce each logical modifier; the order is the order of every check.
struct ModifierSides {
    std::int64_t bit;
    KeyCodeSet sides;
};

const std::vector<ModifierSides>& modifierSidesTable() {
    static const std::vector<ModifierSides> table{
        {ShortcutModifiers::kCommand, {kRightCommand, kCommand}},
        {ShortcutModifiers::kControl, {kControl, kRightControl}},
        {ShortcutModifiers::kOption, {kOption, kRightOption}},
        {ShortcutModifiers::kShift, {kShift, kRightShift}},
        {ShortcutModifiers::kFunction, {kFunction}},
    };
    return table;
}

struct ModifierDisplay {
    std::int64_t bit;
    const char* genericName;
    std::vector<KeyName> sides;
};

const std::vector<ModifierDisplay>& modifierDisplayTable() {
    static const std::vector<ModifierDisplay> table{
        {ShortcutModifiers::kCommand, "Super", {{kCommand, "Super"}, {kRightCommand, "Right Super"}}},
        {ShortcutModifiers::kControl, "Ctrl", {{kControl, "Ctrl"}, {kRightControl, "Right Ctrl"}}},
        {ShortcutModifiers::kOption, "Alt", {{kOption, "Alt"}, {kRightOption, "Right Alt"}}},
        {ShortcutModifiers::kShift, "Shift", {{kShift, "Shift"}, {kRightShift, "Right Shift"}}},
        {ShortcutModifiers::kFunction, "Fn", {{kFunction, "Fn"}}},
    };
    return table;
}

constexpr KeyCode kModifierDisplayOrder[] = {kCommand,     kRightCommand, kControl,    kRightControl, kOption,
                                             kRightOption, kShift,        kRightShift, kFunction};

template <std::size_t N> const char* lookup(const KeyName (&table)[N], KeyCode code) {
    for (const auto& row : table)
        if (row.code == code) return row.name;
    return nullptr;
}

KeyCodeSet intersection(const KeyCodeSet& a, const KeyCodeSet& b) {
    KeyCodeSet out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

// A binding on the matcher's road is active under a held modifier set (its key taken as pressed).
bool activeUnder(const ShortcutBinding& binding, const KeyCodeSet& held) {
    if (!ShortcutBinding::modifiersFor(held).contains(binding.modifiers)) return false;
    if (binding.exactModifierKeyCodes && !ShortcutBinding::exactModifierKeyCodesMatch(
                                             held, binding.exactModifierKeyCodes, ShortcutModifiers::none()))
        return false;
    if (binding.kind == ShortcutBindingKind::ModifierKey && !held.contains(binding.keyCode)) return false;
    return true;
}

// Every subset of the nine modifier key codes, the empty set included.
template <class Predicate> bool anyHeldModifierSet(Predicate predicate) {
    const std::vector<KeyCode> codes(ShortcutBinding::modifierKeyCodes().begin(),
                                     ShortcutBinding::modifierKeyCodes().end());
    for (unsigned mask = 0; mask < (1u << codes.size()); ++mask) {
        KeyCodeSet held;
        for (std::size_t i = 0; i < codes.size(); ++i)
            if (mask & (1u << i)) held.insert(codes[i]);
        if (predicate(held)) return true;
    }
    return false;
}

// The cancel key swallows key-downs the other binding needs, and the user cannot have meant the
// other binding more (it is not less specific than the cancel binding).
bool cancelHides(const ShortcutBinding& cancel, const ShortcutBinding& other) {
    if (!other.isEnabled() || cancel.kind != ShortcutBindingKind::Key ||
        other.kind != ShortcutBindingKind::Key)
        return false;
    if (cancel.keyCode != other.keyCode || cancel.specificity() > other.specificity()) return false;
    return anyHeldModifierSet([&](const KeyCodeSet& held) {
        return ShortcutBinding::cancelKeyMatches(cancel, other.keyCode, held) && activeUnder(other, held);
    });
}

// A JSON number as an integer of type T; nothing for other types, fractions and values out of range.
template <class T> std::optional<T> integerValue(const Json& value) {
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 &&
             static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            return std::nullopt;
        return static_cast<T>(v);
    }
    if (value.is_number_float()) {
        // A whole number written with a fraction ("63.0") still reads as an integer.
        double v = value.get<double>();
        if (!std::isfinite(v) || std::floor(v) != v) return std::nullopt;
        if (v < static_cast<double>(std::numeric_limits<T>::min()) ||
            v >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0)
            return std::nullopt;
        return static_cast<T>(v);
    }
    return std::nullopt;
}

template <class T> std::optional<T> integerField(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return integerValue<T>(*it);
}

} // namespace

// ---- Raw values ----

std::string_view rawValue(ShortcutBindingKind kind) {
    switch (kind) {
    case ShortcutBindingKind::Disabled: return "disabled";
    case ShortcutBindingKind::Key: return "key";
    case ShortcutBindingKind::ModifierKey: return "modifierKey";
    }
    return "disabled";
}

std::optional<ShortcutBindingKind> shortcutBindingKindFromRaw(std::string_view raw) {
    for (auto kind :
         {ShortcutBindingKind::Disabled, ShortcutBindingKind::Key, ShortcutBindingKind::ModifierKey})
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

std::string_view rawValue(ShortcutPreset preset) {
    switch (preset) {
    case ShortcutPreset::FnKey: return "fn";
    case ShortcutPreset::RightOption: return "rightOption";
    case ShortcutPreset::F5: return "f5";
    }
    return "fn";
}

std::optional<ShortcutPreset> shortcutPresetFromRaw(std::string_view raw) {
    for (auto preset : kShortcutPresets)
        if (rawValue(preset) == raw) return preset;
    return std::nullopt;
}

// ---- Fixed bindings ----

ShortcutBinding ShortcutBinding::disabled() { return ShortcutBinding{}; }

ShortcutBinding ShortcutBinding::forPreset(ShortcutPreset preset) {
    switch (preset) {
    case ShortcutPreset::FnKey:
        return {kFunction, "Fn",        ShortcutModifiers::none(), ShortcutBindingKind::ModifierKey,
                preset,    std::nullopt};
    case ShortcutPreset::RightOption:
        return {kRightOption, "Right Option", ShortcutModifiers::none(), ShortcutBindingKind::ModifierKey,
                preset,       std::nullopt};
    case ShortcutPreset::F5:
        return {kF5, "F5", ShortcutModifiers::none(), ShortcutBindingKind::Key, preset, std::nullopt};
    }
    return disabled();
}

ShortcutBinding ShortcutBinding::defaultToggle() {
    return {kFunction,
            "Fn",
            ShortcutModifiers::command(),
            ShortcutBindingKind::ModifierKey,
            ShortcutPreset::FnKey,
            std::nullopt};
}

ShortcutBinding ShortcutBinding::defaultCancel() {
    return {kEscape, "Esc", ShortcutModifiers::none(), ShortcutBindingKind::Key, std::nullopt, std::nullopt};
}

// ---- Key-code tables ----

const KeyCodeSet& ShortcutBinding::modifierKeyCodes() {
    static const KeyCodeSet codes{kRightCommand, kCommand,     kShift,        kOption,  kControl,
                                  kRightShift,   kRightOption, kRightControl, kFunction};
    return codes;
}

bool ShortcutBinding::isModifierKeyCode(KeyCode keyCode) { return modifierKeyCodes().contains(keyCode); }

std::optional<ShortcutModifiers> ShortcutBinding::modifierForKeyCode(KeyCode keyCode) {
    for (const auto& modifier : modifierSidesTable())
        if (modifier.sides.contains(keyCode)) return ShortcutModifiers(modifier.bit);
    return std::nullopt;
}

ShortcutModifiers ShortcutBinding::modifiersFor(const KeyCodeSet& keyCodes) {
    ShortcutModifiers result;
    for (KeyCode code : keyCodes)
        if (auto bit = modifierForKeyCode(code)) result |= *bit;
    return result;
}

KeyCodeSet ShortcutBinding::matchingModifierKeyCodes(ShortcutModifiers modifiers) {
    KeyCodeSet result;
    for (const auto& modifier : modifierSidesTable())
        if (modifiers.contains(ShortcutModifiers(modifier.bit)))
            result.insert(modifier.sides.begin(), modifier.sides.end());
    return result;
}

KeyCodeSet ShortcutBinding::exactModifierKeyCodesPreservingSides(ShortcutModifiers modifiers) {
    return matchingModifierKeyCodes(modifiers);
}

std::optional<KeyCodeSet>
ShortcutBinding::normalizedExactModifierKeyCodes(const std::optional<KeyCodeSet>& codes) {
    if (!codes) return std::nullopt;
    KeyCodeSet result = intersection(*codes, modifierKeyCodes());
    if (result.empty()) return std::nullopt;
    return result;
}

std::vector<KeyCode> ShortcutBinding::orderedExactModifierKeyCodes(const KeyCodeSet& codes) {
    std::vector<KeyCode> result;
    for (KeyCode code : kModifierDisplayOrder)
        if (codes.contains(code)) result.push_back(code);
    return result;
}

// ---- Labels ----

std::vector<std::string>
ShortcutBinding::modifierDisplayNames(ShortcutModifiers modifiers,
                                      const std::optional<KeyCodeSet>& exactModifierKeyCodes) {
    const KeyCodeSet exact = normalizedExactModifierKeyCodes(exactModifierKeyCodes).value_or(KeyCodeSet{});
    std::vector<std::string> names;
    for (const auto& modifier : modifierDisplayTable()) {
        const bool allSides = std::all_of(modifier.sides.begin(), modifier.sides.end(),
                                          [&](const KeyName& s) { return exact.contains(s.code); });
        if (allSides) {
            names.emplace_back(modifier.genericName);
            continue;
        }
        bool anySide = false;
        for (const auto& side : modifier.sides) {
            if (exact.contains(side.code)) {
                names.emplace_back(side.name);
                anySide = true;
            }
        }
        if (!anySide && modifiers.contains(ShortcutModifiers(modifier.bit)))
            names.emplace_back(modifier.genericName);
    }
    return names;
}

std::optional<std::string> ShortcutBinding::exactModifierDisplayLabel(KeyCode keyCode) {
    if (const char* label = lookup(kExactModifierDisplayLabels, keyCode)) return std::string(label);
    return std::nullopt;
}

std::string ShortcutBinding::displayLabel(KeyCode keyCode, const KeyInputEvent* event) {
    if (const char* name = lookup(kModifierKeyNames, keyCode)) return name;
    if (const char* name = lookup(kSpecialKeyNames, keyCode)) return name;
    if (const char* name = lookup(kFunctionKeyNames, keyCode)) return name;
    std::string characters(text::trimmed(event ? std::string_view(event->charactersIgnoringModifiers) : ""));
    if (text::characterCount(characters) == 1) return text::uppercased(characters);
    return characters;
}

// ---- Building from captured keys ----

std::optional<ShortcutBinding> ShortcutBinding::from(const KeyInputEvent& event,
                                                     const KeyCodeSet& pressedModifierKeyCodes) {
    if (event.isRepeat || isModifierKeyCode(event.keyCode)) return std::nullopt;
    std::string label = displayLabel(event.keyCode, &event);
    if (label.empty()) return std::nullopt;
    return ShortcutBinding{event.keyCode,
                           std::move(label),
                           modifiersFor(pressedModifierKeyCodes),
                           ShortcutBindingKind::Key,
                           std::nullopt,
                           normalizedExactModifierKeyCodes(pressedModifierKeyCodes)};
}

std::optional<ShortcutBinding> ShortcutBinding::fromModifierKeyCode(KeyCode keyCode,
                                                                    const KeyCodeSet& pressedModifierKeyCodes,
                                                                    bool allowBareModifier) {
    auto own = modifierForKeyCode(keyCode);
    if (!own || !isModifierKeyCode(keyCode)) return std::nullopt;
    const ShortcutModifiers held = modifiersFor(pressedModifierKeyCodes);
    if (!held.contains(*own)) return std::nullopt;
    const ShortcutModifiers others = held.subtracting(*own);
    if (others.isEmpty() && !allowBareModifier) return std::nullopt;
    return ShortcutBinding{keyCode,      displayLabel(keyCode),
                           others,       ShortcutBindingKind::ModifierKey,
                           std::nullopt, normalizedExactModifierKeyCodes(pressedModifierKeyCodes)};
}

// ---- Matching ----

// For every modifier: when all its sides were recorded, either side will do; when one side was
// recorded, exactly that side must be held; when none was, it must not be held unless permitted.
bool ShortcutBinding::exactModifierKeyCodesMatch(const KeyCodeSet& heldModifierKeyCodes,
                                                 const std::optional<KeyCodeSet>& exactModifierKeyCodes,
                                                 ShortcutModifiers permittedAdditionalExactMatchModifiers) {
    const KeyCodeSet required = normalizedExactModifierKeyCodes(exactModifierKeyCodes).value_or(KeyCodeSet{});
    for (const auto& modifier : modifierSidesTable()) {
        const KeyCodeSet requiredSides = intersection(modifier.sides, required);
        const KeyCodeSet heldSides = intersection(modifier.sides, heldModifierKeyCodes);
        if (requiredSides == modifier.sides) {
            if (heldSides.empty()) return false;
        } else if (!requiredSides.empty()) {
            if (heldSides != requiredSides) return false;
        } else if (!heldSides.empty() &&
                   !permittedAdditionalExactMatchModifiers.contains(ShortcutModifiers(modifier.bit))) {
            return false;
        }
    }
    return true;
}

bool ShortcutBinding::cancelKeyMatches(const ShortcutBinding& cancelBinding, KeyCode keyCode,
                                       const KeyCodeSet& heldModifierKeyCodes) {
    return cancelBinding.kind == ShortcutBindingKind::Key && cancelBinding.keyCode == keyCode &&
           modifiersFor(heldModifierKeyCodes).contains(cancelBinding.modifiers);
}

// ---- Instance members ----

std::optional<KeyCodeSet> ShortcutBinding::displayedExactModifierKeyCodes() const {
    if (!exactModifierKeyCodes) return std::nullopt;
    KeyCodeSet codes = *exactModifierKeyCodes;
    if (kind == ShortcutBindingKind::ModifierKey) codes.erase(keyCode);
    return normalizedExactModifierKeyCodes(codes);
}

std::string ShortcutBinding::displayName() const {
    if (kind == ShortcutBindingKind::Disabled) return "Disabled";
    std::vector<std::string> parts = modifierDisplayNames(modifiers, displayedExactModifierKeyCodes());
    std::optional<std::string> label;
    if (kind == ShortcutBindingKind::ModifierKey) label = exactModifierDisplayLabel(keyCode);
    parts.push_back(label.value_or(keyDisplay));
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += " + ";
        out += parts[i];
    }
    return out;
}

std::string ShortcutBinding::id() const {
    std::string exact;
    for (KeyCode code : orderedExactModifierKeyCodes(exactModifierKeyCodes.value_or(KeyCodeSet{}))) {
        if (!exact.empty()) exact += ",";
        exact += std::to_string(code);
    }
    return std::string(rawValue(kind)) + ":" + std::to_string(keyCode) + ":" +
           std::to_string(modifiers.rawValue) + ":" +
           (preset ? std::string(rawValue(*preset)) : std::string("custom")) + ":" + exact;
}

std::size_t ShortcutBinding::specificity() const {
    return modifierDisplayNames(modifiers, displayedExactModifierKeyCodes()).size();
}

ShortcutBinding ShortcutBinding::withAddedModifiers(ShortcutModifiers added) const {
    if (kind == ShortcutBindingKind::Disabled) return *this;
    ShortcutBinding copy = *this;
    copy.modifiers = modifiers.unionWith(added);
    if (exactModifierKeyCodes && !exactModifierKeyCodes->empty()) {
        KeyCodeSet codes = *exactModifierKeyCodes;
        const KeyCodeSet sides = exactModifierKeyCodesPreservingSides(added);
        codes.insert(sides.begin(), sides.end());
        copy.exactModifierKeyCodes = normalizedExactModifierKeyCodes(codes);
    }
    return copy;
}

ShortcutBinding ShortcutBinding::normalizedForStorageMigration() const {
    ShortcutBinding copy = *this;
    copy.exactModifierKeyCodes = normalizedExactModifierKeyCodes(exactModifierKeyCodes);
    KeyCodeSet codes = copy.exactModifierKeyCodes.value_or(KeyCodeSet{});
    if (kind == ShortcutBindingKind::ModifierKey) codes.erase(keyCode);
    copy.modifiers = modifiers.unionWith(modifiersFor(codes));
    return copy;
}

bool ShortcutBinding::conflicts(const ShortcutBinding& other) const {
    if (kind != other.kind || kind == ShortcutBindingKind::Disabled) return false;
    if (keyCode != other.keyCode) return false;
    if (specificity() != other.specificity()) return false;
    return anyHeldModifierSet(
        [&](const KeyCodeSet& held) { return activeUnder(*this, held) && activeUnder(other, held); });
}

bool ShortcutBinding::firesTogetherWith(const ShortcutBinding& other) const {
    if (kind != other.kind || kind == ShortcutBindingKind::Disabled) return false;
    if (keyCode != other.keyCode) return false;
    return anyHeldModifierSet(
        [&](const KeyCodeSet& held) { return activeUnder(*this, held) && activeUnder(other, held); });
}

bool ShortcutBinding::conflicts(const ShortcutBinding& other, ShortcutRole role,
                                ShortcutRole otherRole) const {
    if (conflicts(other)) return true;
    const bool isCancel = role == ShortcutRole::Cancel;
    const bool otherIsCancel = otherRole == ShortcutRole::Cancel;
    if (isCancel && !otherIsCancel) return cancelHides(*this, other);
    if (otherIsCancel && !isCancel) return cancelHides(other, *this);
    return false;
}

// ---- JSON ----

OrderedJson ShortcutBinding::toJson() const {
    OrderedJson object = OrderedJson::object();
    object["keyCode"] = keyCode;
    object["keyDisplay"] = keyDisplay;
    object["modifiers"] = modifiers.rawValue;
    object["kind"] = std::string(rawValue(kind));
    if (preset) object["preset"] = std::string(rawValue(*preset));
    if (exactModifierKeyCodes) {
        OrderedJson codes = OrderedJson::array();
        for (KeyCode code : *exactModifierKeyCodes) codes.push_back(code);
        object["exactModifierKeyCodes"] = std::move(codes);
    }
    return object;
}

std::optional<ShortcutBinding> ShortcutBinding::fromJson(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    auto keyCode = integerField<KeyCode>(object, "keyCode");
    auto keyDisplay = json::stringField(object, "keyDisplay");
    auto modifiers = integerField<std::int64_t>(object, "modifiers");
    auto kindText = json::stringField(object, "kind");
    if (!keyCode || !keyDisplay || !modifiers || !kindText) return std::nullopt;
    auto kind = shortcutBindingKindFromRaw(*kindText);
    if (!kind) return std::nullopt;

    ShortcutBinding binding{*keyCode, *keyDisplay,  ShortcutModifiers(*modifiers),
                            *kind,    std::nullopt, std::nullopt};
    // Optional keys: absent and null both mean "none".
    if (auto it = object.find("preset"); it != object.end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        binding.preset = shortcutPresetFromRaw(it->get<std::string>());
        if (!binding.preset) return std::nullopt;
    }
    if (auto it = object.find("exactModifierKeyCodes"); it != object.end() && !it->is_null()) {
        if (!it->is_array()) return std::nullopt;
        KeyCodeSet codes;
        for (const auto& element : *it) {
            auto code = integerValue<KeyCode>(element);
            if (!code) return std::nullopt;
            codes.insert(*code);
        }
        binding.exactModifierKeyCodes = std::move(codes);
    }
    return binding;
}

std::string ShortcutBinding::encoded() const { return json::encodeCompact(toJson()); }

Data ShortcutBinding::encodedData() const {
    std::string text = encoded();
    return Data(text.begin(), text.end());
}

std::optional<ShortcutBinding> ShortcutBinding::decode(std::string_view text) {
    auto document = readStoredJson(text);
    if (!document) return std::nullopt;
    return fromJson(*document);
}

std::optional<ShortcutBinding> ShortcutBinding::decode(const Data& data) {
    return decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

} // namespace talvora
