#include "ui/shortcuts/AppStateShortcutSettings.h"

#include "app/AppState.h"

namespace talvora {

AppStateShortcutSettings::AppStateShortcutSettings(AppState& appState) : appState_(appState) {
    auto notify = [this](const auto&) { changed.emit(); };
    connections_.push_back(appState_.holdShortcut.observe(notify));
    connections_.push_back(appState_.toggleShortcut.observe(notify));
    connections_.push_back(appState_.copyAgainShortcut.observe(notify));
    connections_.push_back(appState_.cancelShortcut.observe(notify));
    connections_.push_back(appState_.savedHoldCustomShortcut.observe(notify));
    connections_.push_back(appState_.savedToggleCustomShortcut.observe(notify));
    connections_.push_back(appState_.savedCopyAgainCustomShortcut.observe(notify));
    connections_.push_back(appState_.savedCancelCustomShortcut.observe(notify));
    connections_.push_back(appState_.isMouseDictationEnabled.observe(notify));
    connections_.push_back(appState_.mouseDictationButton.observe(notify));
}

AppStateShortcutSettings::~AppStateShortcutSettings() = default;

ShortcutBinding AppStateShortcutSettings::binding(ShortcutRole role) const {
    switch (role) {
    case ShortcutRole::Hold: return appState_.holdShortcut();
    case ShortcutRole::Toggle: return appState_.toggleShortcut();
    case ShortcutRole::CopyAgain: return appState_.copyAgainShortcut();
    case ShortcutRole::Cancel: return appState_.cancelShortcut();
    }
    return appState_.holdShortcut();
}

std::optional<std::string> AppStateShortcutSettings::setShortcut(const ShortcutBinding& binding,
                                                                 ShortcutRole role) {
    return appState_.setShortcut(binding, role);
}

std::optional<ShortcutBinding> AppStateShortcutSettings::savedCustomShortcut(ShortcutRole role) const {
    return appState_.savedCustomShortcut(role);
}

bool AppStateShortcutSettings::usesFnShortcut() const { return appState_.usesFnShortcut(); }

void AppStateShortcutSettings::setCapturingShortcut(bool capturing) {
    appState_.isCapturingShortcut = capturing;
    appState_.restartHotkeyMonitoring();
}

bool AppStateShortcutSettings::isMouseDictationEnabled() const { return appState_.isMouseDictationEnabled(); }

void AppStateShortcutSettings::setMouseDictationEnabled(bool enabled) {
    appState_.isMouseDictationEnabled.set(enabled);
}

int AppStateShortcutSettings::mouseDictationButton() const { return appState_.storedMouseDictationButton(); }

void AppStateShortcutSettings::setMouseDictationButton(int button) {
    appState_.mouseDictationButton.set(button);
}

} // namespace talvora
