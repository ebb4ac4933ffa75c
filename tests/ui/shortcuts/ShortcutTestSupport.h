#pragma once

#include "ShortcutCore/KeyInputEvent.h"
#include "ShortcutCore/ModifierKeyEventState.h"
#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutKeyCode.h"
#include "platform/LocalInputMonitors.h"
#include "ui/shortcuts/ShortcutSettings.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora::testing {

// Shortcut settings over plain fields; refusals come from `refuse` (nothing refused by default).
class ScriptedShortcutSettings : public ShortcutSettings {
public:
    std::array<ShortcutBinding, 4> bindings{ShortcutBinding::forPreset(ShortcutPreset::FnKey),
                                            ShortcutBinding::defaultToggle(), ShortcutBinding::disabled(),
                                            ShortcutBinding::defaultCancel()};
    std::array<std::optional<ShortcutBinding>, 4> savedCustom{};
    std::function<std::optional<std::string>(const ShortcutBinding&, ShortcutRole)> refuse;
    std::vector<std::pair<ShortcutBinding, ShortcutRole>> stored;
    std::vector<bool> capturingCalls;
    bool capturing = false;
    bool mouseEnabled = true;
    int storedButton = 3;
    std::vector<int> buttonWrites;

    ShortcutBinding binding(ShortcutRole role) const override { return bindings[index(role)]; }
    std::optional<std::string> setShortcut(const ShortcutBinding& binding, ShortcutRole role) override {
        if (refuse)
            if (auto message = refuse(binding, role)) return message;
        bindings[index(role)] = binding;
        stored.emplace_back(binding, role);
        changed.emit();
        return std::nullopt;
    }
    std::optional<ShortcutBinding> savedCustomShortcut(ShortcutRole role) const override {
        return savedCustom[index(role)];
    }
    bool usesFnShortcut() const override {
        for (const auto& b : bindings)
            if (b.isEnabled() && (b.keyCode == 63 || b.modifiers.contains(ShortcutModifiers::function())))
                return true;
        return false;
    }
    void setCapturingShortcut(bool value) override {
        capturing = value;
        capturingCalls.push_back(value);
    }
    bool isMouseDictationEnabled() const override { return mouseEnabled; }
    int mouseDictationButton() const override { return storedButton < 2 ? 3 : storedButton; }
    int storedMouseDictationButton() const override { return storedButton; }
    void setMouseDictationButton(int button) override {
        storedButton = button;
        buttonWrites.push_back(button);
        changed.emit();
    }
    void setMouseDictationEnabled(bool enabled) override {
        mouseEnabled = enabled;
        changed.emit();
    }

    void set(ShortcutRole role, ShortcutBinding binding) {
        bindings[index(role)] = std::move(binding);
        changed.emit();
    }

private:
    static std::size_t index(ShortcutRole role) { return static_cast<std::size_t>(role); }
};

// A keyboard typing into a window's local monitors, keeping the held modifier keys like the window
// layer does.
class TestKeyboard {
public:
    explicit TestKeyboard(LocalInputMonitors& monitors) : monitors_(monitors) {}

    bool press(KeyCode code, std::string characters = {}, bool repeat = false) {
        if (ShortcutBinding::isModifierKeyCode(code)) {
            held_.insert(code);
            return flags(code);
        }
        KeyInputEvent event{KeyInputEvent::Type::KeyDown, code, ModifierKeyEventState::flags(held_), repeat,
                            std::move(characters)};
        return monitors_.deliverKey(event);
    }
    bool release(KeyCode code) {
        if (ShortcutBinding::isModifierKeyCode(code)) {
            held_.erase(code);
            return flags(code);
        }
        KeyInputEvent event{KeyInputEvent::Type::KeyUp, code, ModifierKeyEventState::flags(held_), false, {}};
        return monitors_.deliverKey(event);
    }
    bool tap(KeyCode code, std::string characters = {}) {
        const bool swallowed = press(code, characters);
        release(code);
        return swallowed;
    }

private:
    bool flags(KeyCode code) {
        KeyInputEvent event{KeyInputEvent::Type::FlagsChanged, code, ModifierKeyEventState::flags(held_), false, {}};
        return monitors_.deliverKey(event);
    }

    LocalInputMonitors& monitors_;
    KeyCodeSet held_;
};

} // namespace talvora::testing
