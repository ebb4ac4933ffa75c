#pragma once

#include "foundation/Signal.h"
#include "ui/shortcuts/ShortcutSettings.h"

#include <vector>

namespace talvora {

class AppState;

// The controller's shortcut settings as the shortcut views see them.
class AppStateShortcutSettings : public ShortcutSettings {
public:
    explicit AppStateShortcutSettings(AppState& appState);
    ~AppStateShortcutSettings() override;

    ShortcutBinding binding(ShortcutRole role) const override;
    std::optional<std::string> setShortcut(const ShortcutBinding& binding, ShortcutRole role) override;
    std::optional<ShortcutBinding> savedCustomShortcut(ShortcutRole role) const override;
    bool usesFnShortcut() const override;
    void setCapturingShortcut(bool capturing) override;
    bool isMouseDictationEnabled() const override;
    void setMouseDictationEnabled(bool enabled) override;
    int mouseDictationButton() const override;
    void setMouseDictationButton(int button) override;

private:
    AppState& appState_;
    std::vector<Connection> connections_;
};

} // namespace talvora
