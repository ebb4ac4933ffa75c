#pragma once

namespace talvora {

class AppState;
class PermissionService;

// The permission buttons shared by the Shortcuts & Input banners and the Permissions tab. None changes
// what the tab shows directly: the rows follow the controller's accessibility state, which its own poll
// or the re-check refreshes.
namespace settings_permissions {

// "Grant Access" and "Re-grant Accessibility": switches the desktop's accessibility interface on when it
// is off and asks for trust with the platform's own request; where the platform has a settings pane for
// it, that pane opens when trust is still missing.
void grantAccessibility(AppState& appState, PermissionService& permissions);

// "Re-check": reads the permissions again and restarts the global shortcuts.
void recheck(AppState& appState);

} // namespace settings_permissions
} // namespace talvora
