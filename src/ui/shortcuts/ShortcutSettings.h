#pragma once

#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutRole.h"
#include "foundation/Signal.h"

#include <optional>
#include <string>

namespace talvora {

// What the shortcut recorders and the windows that host them read and change of the controller's
// shortcut settings. Main thread only.
class ShortcutSettings {
public:
    virtual ~ShortcutSettings() = default;

    virtual ShortcutBinding binding(ShortcutRole role) const = 0;
    // Validates and stores a binding: nothing on success, else the one-sentence refusal to show.
    virtual std::optional<std::string> setShortcut(const ShortcutBinding& binding, ShortcutRole role) = 0;
    // The role's last custom binding, kept while a preset is chosen; nothing when none was ever stored.
    virtual std::optional<ShortcutBinding> savedCustomShortcut(ShortcutRole role) const = 0;
    virtual bool usesFnShortcut() const = 0;
    // True while a recorder records a key or a mouse button: the global shortcuts stay paused until it
    // is set back to false.
    virtual void setCapturingShortcut(bool capturing) = 0;

    virtual bool isMouseDictationEnabled() const = 0;
    virtual void setMouseDictationEnabled(bool enabled) = 0;
    // The stored mouse dictation button, as stored (may be below 2).
    virtual int mouseDictationButton() const = 0;
    virtual void setMouseDictationButton(int button) = 0;

    // After any of the values above changed.
    Signal<> changed;
};

} // namespace talvora
