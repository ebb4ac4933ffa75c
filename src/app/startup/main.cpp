// Process entry: the development self test, the single-instance rule, then the application.
#include "BuildConfig.h"
#include "SelfTestEntry.h"
#include "app/AppDelegate.h"
#include "app/AppName.h"
#include "app/SingleInstanceGuard.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsStore.h"
#include "platform/linux/LinuxNetworkPathMonitor.h"
#include "platform/linux/LinuxOnDeviceLanguageModel.h"
#include "platform/linux/LinuxPermissionService.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/QtAlertPresenter.h"
#include "platform/linux/QtApplicationShell.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtStatusBar.h"
#include "platform/linux/XdgAutostartLoginItems.h"
#include "ui/WindowContentProvider.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace talvora;

namespace {

BundleInfo mainBundleInfo() {
    BundleInfo info;
    info.bundleIdentifier = TALVORA_BUNDLE_ID;
    info.bundleName = TALVORA_DISPLAY_NAME;
    info.shortVersion = TALVORA_VERSION;
    info.buildTag = TALVORA_BUILD_TAG;
    if (auto exe = LinuxRunningApplications::executableOf(getpid())) info.bundlePath = exe->path;
    return info;
}

int quitEventFd = -1;

void requestQuit(int) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(quitEventFd, &one, sizeof one);
}

// SIGTERM (the other copy's request to quit) and SIGINT end the run loop normally, so the application
// gets to save its state.
void quitOnTerminationSignals(QApplication& app) {
    quitEventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (quitEventFd < 0) return;
    auto* notifier = new QSocketNotifier(quitEventFd, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = requestQuit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    MainBundle::set(mainBundleInfo());
    const BundleInfo& bundle = MainBundle::info();
    Logger::setSubsystem(*bundle.bundleIdentifier);

    if (AppBuild::isDevBundle()) {
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--self-test") == 0) SelfTestEntry::runAndExit();
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(*bundle.bundleIdentifier));
    QApplication::setApplicationDisplayName(QString::fromStdString(AppName::displayName()));
    QApplication::setApplicationVersion(QString::fromStdString(*bundle.shortVersion));
    QApplication::setDesktopFileName(QString::fromStdString(*bundle.bundleIdentifier));
    // A status-area application: closing the last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    QtScheduler main;
    LinuxRunningApplications runningApplications(*bundle.bundleIdentifier);
    SingleInstanceGuard::enforce(bundle, runningApplications, main);
    quitOnTerminationSignals(app);

    AppPaths paths = AppPaths::resolve(AppName::displayName(), *bundle.bundleIdentifier);
    Logger launchLog("Launch");
    std::error_code ec;
    std::filesystem::create_directories(paths.dataDirectory, ec);
    if (ec)
        launchLog.error("cannot create the data folder %s: %s", paths.dataDirectory.c_str(),
                        ec.message().c_str());
    if (auto status = paths::ensurePrivateDirectory(paths.temporaryDirectory); !status)
        launchLog.error("temporary folder unusable: %s", status.error().c_str());
    SettingsStore defaults(paths.defaultsFile());
    NotificationCenter notifications(main);
    LinuxPermissionService permissions;
    XdgAutostartLoginItems loginItems(*bundle.bundleIdentifier, AppName::displayName(), bundle.bundlePath);
    LinuxWorkspace workspace;
    QtAlertPresenter alerts;
    AppServices services{main,      defaults, notifications, permissions, loginItems,
                         workspace, alerts,   bundle,        paths};

    AppState appState(services);
    FeatureCoordinator featureCoordinator;
    UpdateManager updateManager(main);
    NetworkMonitor networkMonitor(std::make_unique<LinuxNetworkPathMonitor>());
    QtStatusBar statusBar;
    QtApplicationShell shell(makeWindowContentProvider(AppName::displayName()));
    shell.aboutText = AppName::displayName() + " " + *bundle.shortVersion;
    LinuxOnDeviceLanguageModel languageModel;

    AppDelegate delegate({services, appState, shell, statusBar, runningApplications, featureCoordinator,
                          updateManager, networkMonitor, languageModel});
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        delegate.applicationWillTerminate();
        defaults.flush();
    });
    main.post([&] { delegate.applicationDidFinishLaunching(); });
    return app.exec();
}
