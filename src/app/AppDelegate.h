#pragma once

#include "Meetings/FeatureCoordinator.h"
#include "app/AppServices.h"
#include "app/AppState.h"
#include "app/NetworkMonitor.h"
#include "app/StatusMenuModel.h"
#include "foundation/Lifetime.h"
#include "foundation/Log.h"
#include "platform/ApplicationShell.h"
#include "platform/DesktopShortcuts.h"
#include "platform/InstanceChannel.h"
#include "platform/OnDeviceLanguageModel.h"
#include "platform/RunningApplications.h"
#include "platform/StatusItem.h"
#include "postprocessing/VocabularyNotificationManager.h"
#include "services/UpdateManager.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// The application delegate: launch sequence, health checks, the setup, settings and dashboard windows,
// the status item with its menu, and the main menu. Main thread only.
class AppDelegate {
public:
    struct Dependencies {
        AppServices& services;
        AppState& appState;
        ApplicationShell& shell;
        StatusBar& statusBar;
        RunningApplications& runningApplications;
        FeatureCoordinator& featureCoordinator;
        UpdateManager& updateManager;
        NetworkMonitor& networkMonitor;
        OnDeviceLanguageModel& languageModel;
    };

    static constexpr const char* kLastRunAppVersionKey = "last_run_app_version";
    static constexpr const char* kAppleIntelligenceSetupSeenKey = "apple_intelligence_setup_seen_v1";
    static constexpr double kStatusTickInterval = 1.0;

    explicit AppDelegate(Dependencies dependencies);
    ~AppDelegate();

    // Started by the desktop at login rather than by the user. A user who hid the status icon reaches the
    // application by starting it again, which then opens the settings; a start at login opens nothing.
    bool launchedAsLoginItem = false;
    // How the session lets global keys through (null: the recorded keys simply work). Where none can, the
    // status line names what does start a dictation.
    const DesktopShortcutsStatus* desktopShortcuts = nullptr;

    // ---- Application events ----
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // What a later launch asked of this copy (handed over on the session bus), or this launch's own
    // command-line request once launching finished; `activationToken` is the desktop's token for that
    // launch (empty: none), which brings the window the request shows to the front.
    void handleLaunchRequest(LaunchRequest request, const std::string& activationToken = {});
    void applicationDidBecomeActive();
    void handleWindowBecameKey();
    void handleShowSetup();
    void handleShowSettings();
    void handleShowDashboard();

    // ---- Windows ----
    void showSetupWindow();
    void completeSetup();
    void showSettingsWindow();
    void showDashboardWindow();

    // ---- Launch checks ----
    bool runLaunchHealthChecks();
    void showAppleIntelligenceReadinessIfNeeded();
    // The alert about a history that could not be opened, once the launch has finished.
    void showRunHistoryProblemAfterLaunch();
    std::string currentVersionStamp() const;

    // ---- Status item and menus ----
    void setupStatusItem();
    void updateRecordingObservationState();
    void startStatusTicker();
    void refreshStatusButton();
    // The status menu's content from the current state, and what choosing one of its rows does.
    StatusMenuState statusMenuState() const;
    Menu populateStatusMenu();
    void performStatusMenuCommand(const StatusMenuCommand& command);
    void applyRecordingAppearance(double elapsed);
    void applyIdleAppearance(bool busy);
    void setupMainMenu();
    static MenuItem makeEditMenuItem();
    void ensureEditMenu();

    // State visible to tests.
    const std::shared_ptr<Window>& setupWindow() const { return setupWindow_; }
    const std::shared_ptr<Window>& settingsWindow() const { return settingsWindow_; }
    const std::shared_ptr<Window>& dashboardWindow() const { return dashboardWindow_; }
    bool hasStatusTicker() const { return statusRefreshTimer_.isValid(); }
    StatusItem* statusItem() const { return statusItem_.get(); }
    // The checkmark beside the status icon after words were added from the clipboard.
    const VocabularyNotificationManager& vocabularyCheckmark() const { return vocabularyCheckmark_; }

private:
    enum class Managed { Settings, Dashboard };
    void showManagedWindow(Managed which);
    void raiseVisibleWindows();
    void presentManagedWindow(Managed which);
    void openSetupWindow(bool restoreServicesIfUnfinished);
    void observeSetupWindowClose(bool restoreServicesIfUnfinished);
    void startServicesAfterSetup();
    const IconShape& idleIcon() const;
    void showBundleReplacedAlert();
    void showPermissionsLostAlert();
    std::optional<double> dictationElapsed() const;
    void refreshStatusMenu();
    Menu statusMenuFrom(const std::vector<StatusMenuRow>& rows);
    void showShortcutRefusal(ShortcutRole role, const std::string& reason);

    AppServices& services_;
    AppState& appState_;
    ApplicationShell& shell_;
    StatusBar& statusBar_;
    RunningApplications& runningApplications_;
    FeatureCoordinator& featureCoordinator_;
    UpdateManager& updateManager_;
    NetworkMonitor& networkMonitor_;
    OnDeviceLanguageModel& languageModel_;
    Logger launchLog_{"Launch"};
    VocabularyNotificationManager vocabularyCheckmark_{services_.main};

    std::shared_ptr<Window> setupWindow_;
    std::shared_ptr<Window> settingsWindow_;
    std::shared_ptr<Window> dashboardWindow_;
    std::unique_ptr<StatusItem> statusItem_;
    Cancellable statusRefreshTimer_;
    std::optional<double> dictationStartDate_;
    std::vector<Connection> statusObservers_;
    std::vector<Connection> notificationObservers_;
    Connection mainMenuObserver_;
    // Whether the status menu has been built: from then on it follows the state while it may be open.
    bool statusMenuBuilt_ = false;
    Lifetime lifetime_;
};

} // namespace talvora
