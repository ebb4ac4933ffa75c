#pragma once

#include "app/AppServices.h"
#include "app/FakeDictationServices.h"
#include "foundation/ManualScheduler.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeAlertPresenter.h"
#include "platform/fake/FakeLoginItemService.h"
#include "platform/fake/FakePermissionService.h"
#include "platform/fake/FakeWorkspace.h"

#include <memory>
#include <vector>

namespace talvora::testing {

// The application's services on fakes: virtual time, an in-memory user-defaults store and the dictation
// controller's machine and collaborators (FakeDictationEnvironment). Tests adjust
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
    // Empty: no data folder (no saved audio, no recording flag, the history in memory).
    AppPaths paths;
    FakeDictationEnvironment dictation{main, defaults};
    std::unique_ptr<AppServices> services;
    // Services handed out before: an app state built on them may still be alive (a test that starts the
    // application again replaces its state only after building the new one), so they live as long as
    // the fakes do.
    std::vector<std::unique_ptr<AppServices>> earlierServices;

    AppServices& makeServices() {
        if (services) earlierServices.push_back(std::move(services));
        services =
            std::make_unique<AppServices>(AppServices{main, defaults, notifications, permissions, loginItems,
                                                      workspace, alerts, bundle, paths, dictation.services});
        return *services;
    }
};

} // namespace talvora::testing
