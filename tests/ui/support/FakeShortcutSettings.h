#pragma once

#include "ui/shortcuts/ShortcutSettings.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvora::testing {

// Shortcut settings held in memory. Every binding is accepted unless `refusals` holds a message for the
// role; the calls the views make are recorded.
class FakeShortcutSettings : public ShortcutSettings {
public:
    FakeShortcutSettings() {
        bindings[ShortcutRole::Hold] = ShortcutBinding::disabled();
        bindings[ShortcutRole::Toggle] = ShortcutBinding::disabled();
        bindings[ShortcutRole::CopyAgain] = ShortcutBinding::disabled();
        bindings[ShortcutRole::Cancel] = ShortcutBinding::disabled();
    }

    ShortcutBinding binding(ShortcutRole role) const override { return bindings.at(role); }
    std::optional<std::string> setShortcut(const ShortcutBinding& binding, ShortcutRole role) override {
        setShortcutCalls.emplace_back(binding, role);
        if (auto refusal = refusals.find(role); refusal != refusals.end()) return refusal->second;
        bindings[role] = binding;
        if (binding.isEnabled() && !binding.preset) saved[role] = binding;
        changed.emit();
        return std::nullopt;
    }
    std::optional<ShortcutBinding> savedCustomShortcut(ShortcutRole role) const override {
        auto found = saved.find(role);
        return found == saved.end() ? std::nullopt : std::optional<ShortcutBinding>(found->second);
    }
    bool usesFnShortcut() const override {
        for (const auto& [role, b] : bindings)
            if (b.isEnabled() && (b.keyCode == 63 || b.modifiers.contains(ShortcutModifiers::function())))
                return true;
        return false;
    }
    void setCapturingShortcut(bool capturing) override {
        isCapturing = capturing;
        capturingCalls.push_back(capturing);
    }
    bool isMouseDictationEnabled() const override { return mouseEnabled; }
    void setMouseDictationEnabled(bool enabled) override {
        mouseEnabled = enabled;
        changed.emit();
    }
    int mouseDictationButton() const override { return mouseButton; }
    void setMouseDictationButton(int button) override {
        mouseButton = button;
        changed.emit();
    }

    std::map<ShortcutRole, ShortcutBinding> bindings;
    std::map<ShortcutRole, ShortcutBinding> saved;
    std::map<ShortcutRole, std::string> refusals;
    std::vector<std::pair<ShortcutBinding, ShortcutRole>> setShortcutCalls;
    std::vector<bool> capturingCalls;
    bool isCapturing = false;
    bool mouseEnabled = false;
    int mouseButton = 3;
};

// The first-run shortcuts: hold Fn, the default toggle and cancel, mouse dictation on.
struct StandardShortcutSettings : FakeShortcutSettings {
    StandardShortcutSettings() {
        bindings[ShortcutRole::Hold] = ShortcutBinding::forPreset(ShortcutPreset::FnKey);
        bindings[ShortcutRole::Toggle] = ShortcutBinding::defaultToggle();
        bindings[ShortcutRole::Cancel] = ShortcutBinding::defaultCancel();
        mouseEnabled = true;
    }
};

} // namespace talvora::testing
