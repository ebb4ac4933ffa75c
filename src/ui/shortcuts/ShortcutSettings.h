#pragma once

// Placeholder until the shared interface lands in main; replaced on merge.

#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutRole.h"
#include "foundation/Signal.h"

#include <optional>
#include <string>

namespace talvora {

class ShortcutSettings {
public:
    virtual ~ShortcutSettings() = default;
    virtual ShortcutBinding binding(ShortcutRole role) const = 0;
    virtual std::optional<std::string> setShortcut(const ShortcutBinding& binding, ShortcutRole role) = 0;
    virtual std::optional<ShortcutBinding> savedCustomShortcut(ShortcutRole role) const = 0;
    virtual bool usesFnShortcut() const = 0;
    virtual void setCapturingShortcut(bool capturing) = 0;
    virtual bool isMouseDictationEnabled() const = 0;
    virtual int mouseDictationButton() const = 0;
    virtual void setMouseDictationButton(int button) = 0;
    virtual int storedMouseDictationButton() const { return mouseDictationButton(); }
    virtual void setMouseDictationEnabled(bool) {}
    Signal<> changed;
};

} // namespace talvora
