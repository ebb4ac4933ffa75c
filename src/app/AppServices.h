#pragma once

#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/Scheduler.h"
#include "foundation/SettingsStore.h"
#include "platform/Alerts.h"
#include "platform/BundleInfo.h"
#include "platform/LoginItemService.h"
#include "platform/Permissions.h"
#include "platform/Workspace.h"

#include "app/DictationServices.h"

namespace talvora {

// The process-wide services the controller and the application delegate are built on, created once at
// start-up (real ones in the application, fakes in tests) and handed in at construction.
struct AppServices {
    Scheduler& main;
    SettingsStore& defaults;
    NotificationCenter& notifications;
    PermissionService& permissions;
    LoginItemService& loginItems;
    Workspace& workspace;
    AlertPresenter& alerts;
    BundleInfo bundle;
    AppPaths paths;
    DictationServices& dictation;
};

} // namespace talvora
