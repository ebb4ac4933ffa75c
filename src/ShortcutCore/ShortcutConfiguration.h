#pragma once

#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutModifiers.h"
#include "ShortcutCore/ShortcutRole.h"

namespace talvora {

// The four dictation shortcuts the engine runs on.
struct ShortcutConfiguration {
    ShortcutBinding hold;
    ShortcutBinding toggle;
    ShortcutBinding copyAgain;
    ShortcutBinding cancel;
    // Modifiers that may be held on top of a binding with exact modifier keys without breaking its
    // match (the manual Edit Mode modifier, so it can be held while pressing the dictation shortcut).
    ShortcutModifiers permittedAdditionalExactMatchModifiers;

    bool operator==(const ShortcutConfiguration&) const = default;

    // Hold on Fn, toggle on Command + Fn, no paste-again shortcut, cancel on Esc, nothing permitted.
    static ShortcutConfiguration standard() {
        return {ShortcutBinding::forPreset(ShortcutPreset::FnKey), ShortcutBinding::defaultToggle(),
                ShortcutBinding::disabled(), ShortcutBinding::defaultCancel(), ShortcutModifiers::none()};
    }
    // Every role disabled: for following the held keys while a new shortcut is recorded.
    static ShortcutConfiguration allDisabled() {
        return {ShortcutBinding::disabled(), ShortcutBinding::disabled(), ShortcutBinding::disabled(),
                ShortcutBinding::disabled(), ShortcutModifiers::none()};
    }

    const ShortcutBinding& binding(ShortcutRole role) const {
        switch (role) {
        case ShortcutRole::Hold: return hold;
        case ShortcutRole::Toggle: return toggle;
        case ShortcutRole::CopyAgain: return copyAgain;
        case ShortcutRole::Cancel: return cancel;
        }
        return hold;
    }

    // The key the cancel road listens to: the cancel binding when it is a key binding, else Esc.
    ShortcutBinding cancelKeyBinding() const {
        return cancel.kind == ShortcutBindingKind::Key ? cancel : ShortcutBinding::defaultCancel();
    }
};

} // namespace talvora
