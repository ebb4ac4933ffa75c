#pragma once

#include "app/AppServices.h"
#include "foundation/ManualScheduler.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeAlertPresenter.h"
#include "platform/fake/FakeLoginItemService.h"
#include "platform/fake/FakePermissionService.h"
#include "platform/fake/FakeWorkspace.h"

#include <memory>

namespace talvora::testing {

// The application's services on fakes: virtual time and an in-memory user-defaults store. Tests adjust
// the fakes and `bundle`, then build what they test on makeServices().
struct FakeAppServices {
    ManualScheduler main;
    SettingsStore defaults;
    NotificationCenter notifications{main};
    FakePermissionService permissions;
    FakeLoginItemService loginItems;
    FakeWorkspace workspace;
    FakeAlertPresenter alerts;
    BundleInfo bundle;
    std::unique_ptr<AppServices> services;

    AppServices& makeServices() {
        services = std::make_unique<AppServices>(AppServices{
            main, defaults, notifications, permissions, loginItems, workspace, alerts, bundle, AppPaths{}});
        return *services;
    }
};

} // namespace talvora::testing
