#include "app/AppDelegate.h"

#include "app/AppName.h"
#include "app/AppNotifications.h"
#include "app/WindowSizes.h"

namespace talvora {

AppDelegate::AppDelegate(Dependencies d)
    : services_(d.services), appState_(d.appState), shell_(d.shell), statusBar_(d.statusBar),
      runningApplications_(d.runningApplications), featureCoordinator_(d.featureCoordinator),
      updateManager_(d.updateManager), networkMonitor_(d.networkMonitor), languageModel_(d.languageModel) {
    notificationObservers_.push_back(
        shell_.didBecomeActive.connect([this] { applicationDidBecomeActive(); }));
}

AppDelegate::~AppDelegate() { statusRefreshTimer_.cancel(); }

// ---- Launch ----

void AppDelegate::applicationDidFinishLaunching() {
    networkMonitor_.start();
    setupMainMenu();
    setupStatusItem();

    auto& center = services_.notifications;
    notificationObservers_.push_back(
        center.observe(notifications::kShowSetup, [this](const Notification&) { handleShowSetup(); }));
    notificationObservers_.push_back(
        center.observe(notifications::kShowSettings, [this](const Notification&) { handleShowSettings(); }));
    notificationObservers_.push_back(center.observe(notifications::kShowDashboard,
                                                    [this](const Notification&) { handleShowDashboard(); }));
    notificationObservers_.push_back(shell_.windowBecameKey.connect([this] { handleWindowBecameKey(); }));

    if (!appState_.hasCompletedSetup()) {
        showSetupWindow();
        return;
    }
    appState_.startHotkeyMonitoring();
    appState_.startAccessibilityPolling();
    services_.main.post(lifetime_.guard([this] { updateManager_.startPeriodicChecks(); }));
    bool alertShown = runLaunchHealthChecks();
    if (!services_.permissions.isAccessibilityTrusted(false) && !alertShown)
        appState_.showAccessibilityAlert();
    showRunHistoryProblemAfterLaunch();
    showAppleIntelligenceReadinessIfNeeded();
    featureCoordinator_.start(appState_);
    // Without the status icon, starting the application again is the way back to its settings.
    if (appState_.hideMenuBarIcon() && !launchedAsLoginItem) {
        appState_.selectedSettingsTab.set(SettingsTab::General);
        showSettingsWindow();
    }
}

void AppDelegate::applicationWillTerminate() { featureCoordinator_.stopAll(); }

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (hasVisibleWindows) {
        raiseVisibleWindows();
    } else if (appState_.hasCompletedSetup()) {
        showDashboardWindow();
    } else if (!statusItem_ || !statusItem_->isVisible() || statusBar_.hasStatusArea() == false) {
        // Setup closed unfinished, and no status icon to re-run it from: starting the application again
        // is the only way back to it.
        if (setupWindow_) {
            setupWindow_->makeKeyAndOrderFront();
            shell_.activateIgnoringOtherApps();
        } else {
            showSetupWindow();
        }
    }
    return true;
}

void AppDelegate::handleLaunchRequest(LaunchRequest request, const std::string& activationToken) {
    launchLog_.info("launch request \"%s\" taken%s", std::string(launchRequestName(request)).c_str(),
                    activationToken.empty() ? "" : " with the desktop's activation token");
    // A window this request shows is the one the user asked for by launching; a dictation toggled from
    // the desktop's shortcut activates nothing, and the token goes unused.
    shell_.useActivationToken(activationToken);
    switch (request) {
    case LaunchRequest::Reopen: applicationShouldHandleReopen(shell_.hasVisibleWindows()); break;
    case LaunchRequest::ToggleDictation:
        // Before setup is complete nothing dictates; the request shows where the user is instead.
        if (!appState_.hasCompletedSetup()) {
            applicationShouldHandleReopen(shell_.hasVisibleWindows());
            break;
        }
        appState_.toggleRecording(AppState::DictationControl::KeyOrCommand);
        break;
    }
    shell_.useActivationToken({});
}

void AppDelegate::raiseVisibleWindows() {
    for (const auto* window : {&settingsWindow_, &dashboardWindow_, &setupWindow_})
        if (*window && (*window)->isVisible()) (*window)->makeKeyAndOrderFront();
    shell_.activateIgnoringOtherApps();
}

void AppDelegate::applicationDidBecomeActive() { ensureEditMenu(); }
void AppDelegate::handleWindowBecameKey() { ensureEditMenu(); }

void AppDelegate::showRunHistoryProblemAfterLaunch() {
    // The alert waits for the user; everything the launch starts runs meanwhile.
    services_.main.post(lifetime_.guard([this] { appState_.showRunHistoryProblemIfNeeded(); }));
}

std::string AppDelegate::currentVersionStamp() const { return AppBuild::versionStamp(services_.bundle); }

bool AppDelegate::runLaunchHealthChecks() {
    const std::string current = currentVersionStamp();
    const auto last = services_.defaults.stringValue(kLastRunAppVersionKey);
    const bool trusted = services_.permissions.isAccessibilityTrusted(false);
    const bool shortcutsFailed = appState_.hotkeyMonitoringErrorMessage().has_value();
    const bool permissionsLost = last && *last != current && (!trusted || shortcutsFailed);
    services_.defaults.set(kLastRunAppVersionKey, current);

    if (!runningApplications_.currentBundleOnDisk()) {
        launchLog_.error("bundle missing at %s — this process was replaced while running",
                         services_.bundle.bundlePath.c_str());
        appState_.accessibilityLostAfterUpdate.set(true);
        showBundleReplacedAlert();
        return true;
    }
    if (permissionsLost) {
        launchLog_.error("permissions did not survive the update to %s", current.c_str());
        appState_.accessibilityLostAfterUpdate.set(true);
        showPermissionsLostAlert();
        return true;
    }
    return false;
}

void AppDelegate::showBundleReplacedAlert() {
    const std::string& name = AppName::displayName();
    Alert alert;
    alert.style = AlertStyle::Critical;
    alert.iconSymbol = "exclamationmark.triangle.fill";
    alert.message = name + " was replaced while it was running";
    alert.informativeText = "The copy this process launched from is no longer on disk, so its shortcuts and "
                            "permissions no longer match the installed app. Quit and reopen " +
                            name + " to get back to a working state.";
    alert.buttons = {"Quit " + name, "Later"};
    if (services_.alerts.runModal(alert) == 0) shell_.terminate();
}

void AppDelegate::showPermissionsLostAlert() {
    const std::string& name = AppName::displayName();
    Alert alert;
    alert.style = AlertStyle::Warning;
    alert.iconSymbol = "exclamationmark.triangle.fill";
    alert.message = name + " updated and can no longer reach other applications";
    alert.informativeText =
        "Since the update, the desktop's accessibility interface is off or " + name +
        "'s shortcuts could not be set up again. Until that is fixed, dictation shortcuts won't fire and "
        "finished dictations land in a Copy card instead of pasting at your cursor.";
    alert.buttons = {"Turn On Accessibility", "Later"};
    if (services_.alerts.runModal(alert) == 0 && !services_.permissions.isAccessibilityTrusted(true))
        appState_.openPrivacySettingsPane(AppState::kPrivacyAccessibility);
}

void AppDelegate::showAppleIntelligenceReadinessIfNeeded() {
    if (services_.defaults.boolValue(kAppleIntelligenceSetupSeenKey).value_or(false)) return;
    if (appState_.smartCleanupMode() != SmartCleanupMode::Smart) return;
    auto availability = languageModel_.availability();
    if (availability.isAvailable ||
        availability.reason != LanguageModelUnavailableReason::AppleIntelligenceNotEnabled)
        return;
    services_.defaults.set(kAppleIntelligenceSetupSeenKey, true);
    Alert alert;
    alert.message = "Turn on the on-device language model for Smart Cleanup";
    alert.informativeText =
        "Smart Cleanup runs a language model entirely on your computer. You can turn it on "
        "now, or use Talvora's instant Basic Cleanup instead.";
    alert.buttons = {"Open Settings", "Use Basic", "Not Now"};
    switch (services_.alerts.runModal(alert)) {
    case 0:
        // The language model is ours, chosen and fetched under Voice & Cleanup: no desktop settings
        // program has a page for it.
        appState_.selectedSettingsTab.set(SettingsTab::VoiceCleanup);
        showSettingsWindow();
        break;
    case 1: appState_.smartCleanupMode.set(SmartCleanupMode::Basic); break;
    default: break;
    }
}

// ---- Windows ----

void AppDelegate::showSetupWindow() { openSetupWindow(false); }

void AppDelegate::openSetupWindow(bool restoreServicesIfUnfinished) {
    shell_.setActivationPolicy(ActivationPolicy::Regular);
    WindowRequest request;
    request.content = WindowContent::Setup;
    request.title = "Set Up " + AppName::displayName();
    const WindowSize size = windowSize(WindowContent::Setup);
    request.contentWidth = size.width;
    request.contentHeight = size.height;
    request.minimumWidth = size.minimumWidth;
    request.minimumHeight = size.minimumHeight;
    request.closable = true;
    // Resizable down to its minimum, so that a tiling desktop or a small screen can fit it.
    request.resizable = true;
    request.miniaturizable = false;
    request.onComplete = lifetime_.guard([this] { completeSetup(); });
    auto window = shell_.makeWindow(request);
    window->center();
    window->makeKeyAndOrderFront();
    setupWindow_ = window;
    observeSetupWindowClose(restoreServicesIfUnfinished);
    shell_.activateIgnoringOtherApps();
}

// Every setup window clears its field when it closes, so a setup closed unfinished at first launch no
// longer counts as open and the application returns to the accessory policy once no other window is
// left. A re-run setup closed unfinished also restores the services that were running before it.
void AppDelegate::observeSetupWindowClose(bool restoreServicesIfUnfinished) {
    std::weak_ptr<Window> observed = setupWindow_;
    setupWindow_->setWillClose(lifetime_.guard([this, observed, restoreServicesIfUnfinished] {
        services_.main.post(lifetime_.guard([this, observed, restoreServicesIfUnfinished] {
            // A finished setup went through completeSetup, which already let go of the window; a
            // replaced window is no longer ours to act on.
            if (!setupWindow_ || setupWindow_ != observed.lock()) return;
            if (restoreServicesIfUnfinished && !appState_.hasCompletedSetup()) {
                appState_.hasCompletedSetup.set(true);
                startServicesAfterSetup();
            }
            setupWindow_ = nullptr;
            if (!settingsWindow_ && !dashboardWindow_) {
                shell_.setActivationPolicy(ActivationPolicy::Accessory);
            }
        }));
    }));
}

void AppDelegate::startServicesAfterSetup() {
    appState_.startHotkeyMonitoring();
    appState_.startAccessibilityPolling();
}

void AppDelegate::completeSetup() {
    appState_.hasCompletedSetup.set(true);
    if (auto window = std::exchange(setupWindow_, nullptr)) window->close();
    startServicesAfterSetup();
    services_.main.post(lifetime_.guard([this] { updateManager_.startPeriodicChecks(); }));
    services_.defaults.set(kLastRunAppVersionKey, currentVersionStamp());
    if (!services_.permissions.isAccessibilityTrusted(false)) appState_.showAccessibilityAlert();
    showRunHistoryProblemAfterLaunch();
    featureCoordinator_.start(appState_);
    showDashboardWindow();
}

void AppDelegate::handleShowSetup() {
    if (setupWindow_ && setupWindow_->isVisible()) {
        setupWindow_->makeKeyAndOrderFront();
        shell_.activateIgnoringOtherApps();
        return;
    }
    const bool wasComplete = appState_.hasCompletedSetup();
    appState_.hasCompletedSetup.set(false);
    appState_.accessibilityTimer.cancel();
    appState_.accessibilityTimer = {};
    appState_.stopHotkeyMonitoring();
    openSetupWindow(wasComplete);
}

void AppDelegate::handleShowSettings() { showSettingsWindow(); }
void AppDelegate::handleShowDashboard() { showDashboardWindow(); }
void AppDelegate::showSettingsWindow() { showManagedWindow(Managed::Settings); }
void AppDelegate::showDashboardWindow() { showManagedWindow(Managed::Dashboard); }

void AppDelegate::showManagedWindow(Managed which) {
    shell_.setActivationPolicy(ActivationPolicy::Regular);
    auto& window = which == Managed::Settings ? settingsWindow_ : dashboardWindow_;
    if (window) {
        window->makeKeyAndOrderFront();
        shell_.activateIgnoringOtherApps();
        return;
    }
    presentManagedWindow(which);
}

void AppDelegate::presentManagedWindow(Managed which) {
    const bool settings = which == Managed::Settings;
    WindowRequest request;
    request.content = settings ? WindowContent::Settings : WindowContent::Dashboard;
    request.title = settings ? AppName::displayName() + " Settings" : AppName::displayName();
    const WindowSize size = windowSize(request.content);
    request.contentWidth = size.width;
    request.contentHeight = size.height;
    request.minimumWidth = size.minimumWidth;
    request.minimumHeight = size.minimumHeight;
    request.closable = request.miniaturizable = request.resizable = true;
    auto window = shell_.makeWindow(request);
    window->center();
    window->makeKeyAndOrderFront();
    shell_.activateIgnoringOtherApps();
    (settings ? settingsWindow_ : dashboardWindow_) = window;
    std::weak_ptr<Window> observed = window;
    window->setWillClose(lifetime_.guard([this, settings, observed] {
        services_.main.post(lifetime_.guard([this, settings, observed] {
            auto& other = settings ? dashboardWindow_ : settingsWindow_;
            if (!setupWindow_ && !other) shell_.setActivationPolicy(ActivationPolicy::Accessory);
            auto& own = settings ? settingsWindow_ : dashboardWindow_;
            if (own == observed.lock()) own = nullptr;
        }));
    }));
}

} // namespace talvora
