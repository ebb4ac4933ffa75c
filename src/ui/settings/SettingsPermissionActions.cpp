#include "ui/settings/SettingsPermissionActions.h"

#include "app/AppState.h"
#include "platform/Permissions.h"

namespace talvora::settings_permissions {

void grantAccessibility(AppState& appState, PermissionService& permissions) {
    if (!permissions.isAccessibilityInterfaceEnabled()) permissions.enableAccessibilityInterface();
    if (!permissions.isAccessibilityTrusted(true))
        appState.openPrivacySettingsPane(AppState::kPrivacyAccessibility);
}

void recheck(AppState& appState) { appState.recheckHotkeyPermissions(); }

} // namespace talvora::settings_permissions
