#include "ui/settings/SettingsPermissionActions.h"
#include "app/AppState.h"

#include "ui/support/WindowServicesFixture.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(SettingsPermissionActionsTest, GrantingSwitchesTheInterfaceOnAsksAndOpensThePaneOnlyWhileUntrusted) {
    struct Case {
        const char* name;
        bool interfaceOn;
        bool trustedAfterAsking;
        int enableRequests;
        size_t panesOpened;
    };
    for (const Case& c : {Case{"all there", true, true, 0, 0}, Case{"interface off", false, true, 1, 0},
                          Case{"still untrusted", true, false, 0, 1}}) {
        SCOPED_TRACE(c.name);
        testing::WindowServicesFixture fixture;
        auto& permissions = fixture.app.permissions;
        permissions.accessibilityInterfaceEnabled = c.interfaceOn;
        permissions.accessibilityTrusted = false;
        permissions.trustAfterPrompt = c.trustedAfterAsking;
        settings_permissions::grantAccessibility(*fixture.appState, permissions);
        EXPECT_EQ(permissions.accessibilityPrompts, 1);
        EXPECT_EQ(permissions.accessibilityInterfaceEnableRequests, c.enableRequests);
        EXPECT_EQ(fixture.app.workspace.openedURLs.size(), c.panesOpened);
    }
}

TEST(SettingsPermissionActionsTest, RecheckPublishesTheRegainedTrust) {
    testing::WindowServicesFixture fixture;
    fixture.app.permissions.accessibilityTrusted = false;
    fixture.appState->recheckHotkeyPermissions();
    ASSERT_FALSE(fixture.appState->hasAccessibility());
    fixture.app.permissions.accessibilityTrusted = true;
    settings_permissions::recheck(*fixture.appState);
    EXPECT_TRUE(fixture.appState->hasAccessibility());
}

} // namespace
} // namespace talvora
