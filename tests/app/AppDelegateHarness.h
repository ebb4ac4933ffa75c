#pragma once

#include "app/AppDelegate.h"
#include "app/AppName.h"
#include "app/FakeAppServices.h"
#include "Meetings/FakeMeetingParts.h"
#include "foundation/ManualScheduler.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeAlertPresenter.h"
#include "platform/fake/FakeApplicationShell.h"
#include "platform/fake/FakeLoginItemService.h"
#include "platform/fake/FakeNetworkPathMonitor.h"
#include "platform/fake/FakeOnDeviceLanguageModel.h"
#include "platform/fake/FakePermissionService.h"
#include "platform/fake/FakeRunningApplications.h"
#include "platform/fake/FakeStatusBar.h"
#include "platform/fake/FakeWorkspace.h"
#include "support/FakeUpdates.h"

#include <memory>
#include <string>
#include <vector>

namespace talvora::testing {

// An application delegate on fake platform services and virtual time. Tests adjust the fakes, the
// bundle and the stored defaults, then call make() (or launch()).
struct AppDelegateHarness : FakeAppServices {
    FakeApplicationShell shell;
    FakeStatusBar statusBar;
    FakeRunningApplications running;
    FakeMeetingDetection meetingDetector;
    FeatureCoordinator coordinator{nullptr, nullptr, [this] {
                                       FeatureCoordinator::Meetings meetings;
                                       meetings.defaults = &defaults;
                                       meetings.detector = &meetingDetector;
                                       return meetings;
                                   }()};
    // Every lookup fails, so each automatic attempt goes to the network.
    FakeReleaseSource releases;
    FakeNotesWindow notesWindow;
    UpdateManager updates{{main, defaults, alerts, workspace, bundle, releases, notesWindow, "Talvora", nullptr}};
    FakeNetworkPathMonitor* path = nullptr;
    std::unique_ptr<NetworkMonitor> network;
    FakeOnDeviceLanguageModel model;
    int& updateChecks = releases.fetches;

    // A real status bar in place of the fake one, when set before make().
    StatusBar* realStatusBar = nullptr;

    std::unique_ptr<AppState> appState;
    std::unique_ptr<AppDelegate> delegate;

    AppDelegateHarness() {
        // Alerts are closed without a choice unless a test scripts one.
        alerts.defaultAnswer = -1;
        releases.failure = Error("test", 1, "offline");
        bundle.bundleIdentifier = "org.talvora.Talvora";
        bundle.shortVersion = "1.4.0";
        bundle.bundlePath = "/opt/talvora/talvora";
        auto fake = std::make_unique<FakeNetworkPathMonitor>();
        path = fake.get();
        network = std::make_unique<NetworkMonitor>(std::move(fake));
    }

    // Builds the controller and the delegate (once); `setupComplete` is the stored setup flag.
    AppDelegate& make(bool setupComplete = true) {
        if (delegate) return *delegate;
        appState = std::make_unique<AppState>(makeServices());
        appState->hasCompletedSetup.setSilently(setupComplete);
        delegate = std::make_unique<AppDelegate>(AppDelegate::Dependencies{
            *services, *appState, shell, realStatusBar ? *realStatusBar : statusBar, running, coordinator, updates,
            *network, model});
        return *delegate;
    }

    AppDelegate& launch(bool setupComplete = true) {
        make(setupComplete);
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    FakeStatusItem& item() { return *statusBar.last; }

    std::vector<std::string> alertMessages() const {
        std::vector<std::string> out;
        for (const auto& alert : alerts.shown) out.push_back(alert.message);
        return out;
    }

    static const std::string& name() { return AppName::displayName(); }
};

} // namespace talvora::testing
