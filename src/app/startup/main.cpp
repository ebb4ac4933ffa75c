// Process entry: the development self test, the single-instance rule, then the application.
#include "BuildConfig.h"
#include "KeldrinCore/DecoderLanguageModelEngine.h"
#include "MainThreadHeartbeat.h"
#include "Meetings/BrowserMeetingProbe.h"
#include "Meetings/MeetingApps.h"
#include "Meetings/MeetingDetector.h"
#include "Meetings/MeetingProcessingPipeline.h"
#include "Meetings/MeetingRecorder.h"
#include "Meetings/MeetingStore.h"
#include "SelfTestEntry.h"
#include "ShortcutCore/DesktopCommandShortcut.h"
#include "Transcription/AppleSpeechEngine.h"
#include "Transcription/LocalModelStore.h"
#include "Transcription/SpeechAnalyzerEnvironment.h"
#include "Transcription/SpeechModelManager.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "app/AppContextDictationContext.h"
#include "app/AppDelegate.h"
#include "app/AppName.h"
#include "app/AppNotifications.h"
#include "app/DictationLanguageModel.h"
#include "app/DictationServices.h"
#include "app/NoticeKeepingOverlay.h"
#include "app/OverlayPresenterDictationOverlay.h"
#include "app/SettingsTab.h"
#include "app/SingleInstanceGuard.h"
#include "app/startup/BuildCommit.h"
#include "app/startup/ReplyFileLanguageModel.h"
#include "context/AppContextService.h"
#include "context/CopyPromptOverlayManager.h"
#include "context/LazyAccessibilityPrimer.h"
#include "context/ScreenTextService.h"
#include "context/UserFrontApplication.h"
#include "context/UserTextInputAppStore.h"
#include "foundation/DateFormat.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SerialQueue.h"
#include "foundation/SettingsStore.h"
#include "history/DictationStatsStore.h"
#include "overlays/MeetingOverlayManager.h"
#include "overlays/NotchIslandManager.h"
#include "overlays/OverlayPresenter.h"
#include "overlays/RecordingOverlayManager.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/AtSpiFrontmostApplication.h"
#include "platform/linux/Cld2LanguageRecognizer.h"
#include "platform/linux/DBusInstanceChannel.h"
#include "platform/linux/DesktopEntryIndex.h"
#include "platform/linux/DesktopSession.h"
#include "platform/linux/EvdevGlobalInputSource.h"
#include "platform/linux/GioCustomShortcutSettings.h"
#include "platform/linux/GioTypes.h"
#include "platform/linux/GlobalInputShortcutBackend.h"
#include "platform/linux/GlobalShortcutRoute.h"
#include "platform/linux/GlobalShortcutsPortal.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "platform/linux/LinuxAccountName.h"
#include "platform/linux/LinuxFocusedTextReader.h"
#include "platform/linux/LinuxFrontmostApplication.h"
#include "platform/linux/LinuxInstalledApplications.h"
#include "platform/linux/LinuxNetworkPathMonitor.h"
#include "platform/linux/LinuxPermissionService.h"
#include "platform/linux/LinuxProcessActivity.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "platform/linux/LinuxSessionAccess.h"
#include "platform/linux/LinuxSystemLocale.h"
#include "platform/linux/LinuxWindowCapture.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/PocketSphinxSpeech.h"
#include "platform/linux/PortalKeyboard.h"
#include "platform/linux/PortalScreenCapture.h"
#include "platform/linux/PortalShortcutBackend.h"
#include "platform/linux/PulseAudioAlertSoundPlayer.h"
#include "platform/linux/PulseAudioCapture.h"
#include "platform/linux/PulseAudioFilePlayer.h"
#include "platform/linux/PulseAudioInputDevices.h"
#include "platform/linux/PulseAudioMicrophoneActivity.h"
#include "platform/linux/PulseAudioSystemAudioStatus.h"
#include "platform/linux/PulseAudioSystemAudioTap.h"
#include "platform/linux/QtAlertPresenter.h"
#include "platform/linux/QtApplicationShell.h"
#include "platform/linux/QtKeyboardReturn.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/QtStatusBar.h"
#include "platform/linux/QtWindowsStepAside.h"
#include "platform/linux/QuickEnablementAccessible.h"
#include "platform/linux/SessionKeyInjector.h"
#include "platform/linux/StartupFailureNotice.h"
#include "platform/linux/SwayCommands.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/TypingConsent.h"
#include "platform/linux/UinputKeyboard.h"
#include "platform/linux/WaylandDataControlPasteboard.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11DesktopCompositing.h"
#include "platform/linux/X11GlobalInputSource.h"
#include "platform/linux/X11GlobalPointer.h"
#include "platform/linux/X11KeyInjector.h"
#include "platform/linux/X11KeyboardMap.h"
#include "platform/linux/XdgAutostartLoginItems.h"
#include "platform/ml/LocalLanguageModel.h"
#include "postprocessing/AppleFoundationModelsPostProcessor.h"
#include "postprocessing/CorrectionLearningService.h"
#include "postprocessing/DictionaryStore.h"
#include "postprocessing/LanguageModelLibrary.h"
#include "postprocessing/SnippetStore.h"
#include "postprocessing/WritingStyleStore.h"
#include "services/Activation/ActivationManager.h"
#include "services/Activation/ActivationSyncClient.h"
#include "services/Activation/SyncService.h"
#include "services/ReleaseLookup.h"
#include "services/ReleaseSource.h"
#include "services/UpdateInstaller.h"
#include "services/UpdateSignature.h"
#include "services/UpdateVerifier.h"
#include "ui/overlays/OverlayQmlTypes.h"
#include "ui/overlays/TransformOverlayQuickPanel.h"
#include "ui/settings/ReleaseNotesWindow.h"
#include "ui/settings/SyncServiceAccountSync.h"
#include "ui/settings/UpdateManagerCard.h"
// ---- Dashboard transforms and styles ----
#include "Selection/SelectionActionPanelController.h"
#include "Selection/SelectionBubbleController.h"
#include "Selection/SelectionMonitor.h"
#include "Selection/SelectionParts.h"
#include "Selection/SelectionReplacer.h"
#include "Selection/TransformHotkeyDispatcher.h"
#include "Selection/TransformKeybindingStore.h"
#include "Selection/TransformLoadingOverlay.h"
#include "Translation/TranslationService.h"
#include "overlays/OverlayScreen.h"
#include "overlays/OverlayStyle.h"
#include "platform/linux/ApertiumTranslationEngine.h"
#include "platform/linux/X11GlobalEventMonitor.h"
#include "ui/overlays/SelectionBubbleQuickPanel.h"
#include "ui/selection/SelectionActionPanelQuickWindow.h"
// ---- End of dashboard transforms and styles ----
#include "ui/WindowContentProvider.h"
#include "ui/overlays/CopyPromptQuickPanel.h"
#include "ui/overlays/CopyPromptViewModel.h" // before the panel: its inline accessor needs the full type
#include "ui/overlays/IslandQuickPanel.h"
#include "ui/overlays/IslandViewModel.h"
#include "ui/overlays/MeetingOverlayQuickPanel.h"
#include "ui/overlays/PillQuickPanel.h"

#include "app/StampedMenuBarIcon.h"
#include "platform/linux/DesktopRegistration.h"

#include <QApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string_view>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace talvora;

namespace {

BundleInfo mainBundleInfo() {
    BundleInfo info;
    info.bundleIdentifier = TALVORA_BUNDLE_ID;
    info.bundleName = TALVORA_DISPLAY_NAME;
    info.shortVersion = TALVORA_VERSION;
    // An untagged build has no tag at all; its commit stands for the build number.
    if (*TALVORA_BUILD_TAG) info.buildTag = TALVORA_BUILD_TAG;
    if (*buildCommit()) info.bundleVersion = buildCommit();
    if (auto exe = LinuxRunningApplications::executableOf(getpid())) info.bundlePath = exe->path;
    return info;
}

int quitEventFd = -1;
// The signal that asked to quit and the process that sent it, for the log.
std::atomic<int> quitSignal{0};
std::atomic<pid_t> quitSender{0};

void requestQuit(int signal, siginfo_t* info, void*) {
    quitSignal = signal;
    quitSender = info ? info->si_pid : 0;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(quitEventFd, &one, sizeof one);
}

// SIGTERM (the other copy's request to quit) and SIGINT end the run loop normally, so the application
// gets to save its state. Who asked is logged: a copy that ended unexpectedly tells which process ended it.
void quitOnTerminationSignals(QApplication& app) {
    quitEventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (quitEventFd < 0) return;
    auto* notifier = new QSocketNotifier(quitEventFd, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        std::uint64_t requests = 0;
        if (read(quitEventFd, &requests, sizeof requests) != sizeof requests) return;
        const pid_t sender = quitSender.load();
        const auto program = sender > 0 ? LinuxRunningApplications::executableOf(sender) : std::nullopt;
        Logger("Launch").info("quit requested by %s from process %d (%s)", strsignal(quitSignal.load()),
                              static_cast<int>(sender), program ? program->path.c_str() : "gone");
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_sigaction = requestQuit;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Once the quit has saved what must outlast it, what remains is tearing down, which waits for work
// that cannot be interrupted (a speech model still loading, a transcription) for as long as it runs.
// Past this long the process ends without it: nothing it holds is needed any more.
constexpr auto kLongestTeardown = std::chrono::milliseconds(750);
std::atomic<bool> exitHandlersRunning{false};

void endProcessIfTeardownStalls() {
    std::atexit([] { exitHandlersRunning = true; });
    std::thread([] {
        std::this_thread::sleep_for(kLongestTeardown);
        // The logger may be going away with the other statics by then.
        if (!exitHandlersRunning)
            Logger("Launch").error(
                "the teardown still runs %lld ms after the quit saved its state; ending the process",
                static_cast<long long>(kLongestTeardown.count()));
        _exit(0);
    }).detach();
}

// The account service's address: the setting when it names a usable https origin, the built-in one
// otherwise.
std::string accountServiceUrl(const SettingsStore& defaults, const Logger& log) {
    auto configured = defaults.stringValue(ActivationClient::kBaseUrlKey);
    if (!configured) return ActivationClient::kDefaultBaseUrl;
    if (auto usable = ActivationClient::usableBaseUrl(*configured)) return *usable;
    log.error("the account service address in the settings is not an https address without a path; the "
              "built-in one is used");
    return ActivationClient::kDefaultBaseUrl;
}

// Update keys added through the user's settings, for trying another release channel: only in a
// development build. A release build trusts its built-in key alone, or whatever can write the user's
// settings could authorise an update.
std::vector<std::string> extraUpdateKeys(const SettingsStore& defaults) {
    if (!AppBuild::isDevBundle()) return {};
    return defaults.stringArrayValue(UpdateSignature::kExtraPublicKeysKey)
        .value_or(std::vector<std::string>{});
}

} // namespace

int main(int argc, char** argv) {
    MainBundle::set(mainBundleInfo());
    const BundleInfo& bundle = MainBundle::info();
    Logger::setSubsystem(*bundle.bundleIdentifier);

    // The replace script has this program check the update it installs, with the keys this copy trusts.
    if (argc >= 2 && (std::strcmp(argv[1], UpdateVerifier::kVerifyOption) == 0 ||
                      std::strcmp(argv[1], UpdateVerifier::kCheckOption) == 0)) {
        const AppPaths paths = AppPaths::resolve(AppName::displayName(), *bundle.bundleIdentifier);
        SettingsStore defaults(paths.defaultsFile());
        return UpdateVerifier::runCommand(std::vector<std::string>(argv + 1, argv + argc),
                                          *bundle.bundleIdentifier,
                                          UpdateSignature::trustedKeys(extraUpdateKeys(defaults)), std::cerr);
    }

    if (AppBuild::isDevBundle()) {
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--self-test") == 0) SelfTestEntry::runAndExit();
    }

    // ./run.sh registers the program it built with the user's desktop before it starts it.
    if (argc >= 2 && std::strcmp(argv[1], DesktopRegistration::kRegisterOption) == 0) {
        auto registered =
            DesktopRegistration::install({*bundle.bundleIdentifier, AppName::displayName(), bundle.bundlePath,
                                          StampedMenuBarIcon::templateImage()},
                                         DesktopRegistration::Places::standard());
        if (!registered) {
            std::cerr << AppName::displayName()
                      << " could not be added to your applications: " << registered.error() << "\n";
            return 1;
        }
        std::cout << "    " << AppName::displayName() << " is among your applications ("
                  << registered->entry.string() << "); its command is " << registered->command.string()
                  << "\n";
        if (!registered->note.empty()) std::cout << "    " << registered->note << "\n";
        return 0;
    }

    // The development build also takes shortcut keys injected through XTEST (the end-to-end tests play
    // the user's keyboard that way); the application itself never does, as those are its own keys.
    bool acceptSyntheticKeys = false;
    if (AppBuild::isDevBundle()) {
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--accept-synthetic-keys") == 0) acceptSyntheticKeys = true;
    }
    // It also measures how long its main thread goes without running the event loop, from the end of the
    // launch on (the end-to-end tests fail on any stall a user would feel).
    bool reportMainThreadStalls = false;
    if (AppBuild::isDevBundle()) {
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--report-main-thread-stalls") == 0) reportMainThreadStalls = true;
    }
    // And it can stand a file's text in for the language model's answers, so the tests drive the features
    // that ask a model with an answer they know (and time what follows it).
    std::optional<std::filesystem::path> modelReplyFile;
    if (AppBuild::isDevBundle()) {
        constexpr std::string_view kReplyFileOption = "--scripted-language-model=";
        for (int i = 1; i < argc; ++i) {
            const std::string_view argument(argv[i]);
            if (argument.starts_with(kReplyFileOption))
                modelReplyFile = std::filesystem::path(argument.substr(kReplyFileOption.size()));
        }
    }
    // And its updater can be pointed at a feed of the tests' own (an https address; the release listing
    // is then not asked), with one more certificate trusted for the updater's transfers (the tests' local
    // server signs its own). The tests' release key goes into the user defaults like any extra key.
    std::optional<std::string> updateFeedUrl;
    std::string updateCertificateFile;
    if (AppBuild::isDevBundle()) {
        constexpr std::string_view kFeedOption = "--update-feed=";
        constexpr std::string_view kCertificateOption = "--update-trusted-certificate=";
        for (int i = 1; i < argc; ++i) {
            const std::string_view argument(argv[i]);
            if (argument.starts_with(kFeedOption))
                updateFeedUrl = std::string(argument.substr(kFeedOption.size()));
            if (argument.starts_with(kCertificateOption))
                updateCertificateFile = std::string(argument.substr(kCertificateOption.size()));
        }
    }

    // A launch while this version already runs hands its request to that copy and ends here, before
    // anything of the desktop or the windows is set up: a desktop shortcut that runs this program with
    // --toggle-dictation starts the dictation in a few milliseconds. A copy of another version is replaced.
    // The scheduler's object may exist before the application: what is posted to it waits for its run loop.
    QtScheduler main;
    LinuxRunningApplications runningApplications(*bundle.bundleIdentifier);
    LaunchRequest launchRequest = LaunchRequest::Reopen;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == kToggleDictationOption)
            launchRequest = LaunchRequest::ToggleDictation;
    DBusInstanceChannel instanceChannel(main, *bundle.bundleIdentifier);
    // The desktop's token for this launch goes with a request handed over, so the running copy's window
    // comes to the front rather than being announced.
    const std::string activationToken =
        launchActivationToken(std::getenv("XDG_ACTIVATION_TOKEN"), std::getenv("DESKTOP_STARTUP_ID"),
                              [](std::string_view variable) {
                                  Logger("Launch").warning("%.*s holds no usable activation token: dropped",
                                                           static_cast<int>(variable.size()), variable.data());
                              });
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], SingleInstanceGuard::kHandOverOnlyOption) == 0)
            return SingleInstanceGuard::handOverOnly(bundle, AppBuild::versionStamp(bundle), launchRequest,
                                                     instanceChannel, activationToken)
                       ? 0
                       : 3;
    if (SingleInstanceGuard::launch(bundle, AppBuild::versionStamp(bundle), launchRequest, instanceChannel,
                                    runningApplications, main,
                                    activationToken) == SingleInstanceGuard::Outcome::HandedOver)
        return 0;
    // Served at once, so a launch meanwhile finds this copy answering; its requests wait for the end of
    // this launch.
    InstanceChannel::RequestHandler launchRequests;
    std::vector<std::pair<LaunchRequest, std::string>> earlyLaunchRequests;
    instanceChannel.serve(AppBuild::versionStamp(bundle),
                          [&launchRequests, &earlyLaunchRequests](LaunchRequest r, const std::string& token) {
                              if (launchRequests)
                                  launchRequests(r, token);
                              else
                                  earlyLaunchRequests.emplace_back(r, token);
                          });

    // The kind of session decides, once, which platform pieces run. On a Wayland session that also runs
    // an X server our windows go there: overlays keep their place on screen, stay above other windows and
    // never take the focus, none of which Wayland lets a client ask for (that would take the compositor's
    // layer-shell, which not every desktop has); the compositor bridges the clipboard between the two.
    const DesktopSession desktopSession = DesktopSession::detect();
    // Without the X server our windows need, Qt would abort with nothing shown: say why and stop.
    {
        const char* chosen = std::getenv("QT_QPA_PLATFORM");
        if (desktopSession.windowsNeedXServer(chosen ? std::optional<std::string>(chosen) : std::nullopt) &&
            !x11::Connection::open("")) {
            const char* display = std::getenv("DISPLAY");
            reportStartupFailure(AppName::displayName(),
                                 DesktopSession::unreachableXServerMessage(
                                     desktopSession.kind, display ? display : "", AppName::displayName()));
            return 1;
        }
    }
    std::string qtPlatformNote;
    if (auto platform = desktopSession.preferredQtPlatform()) {
        const char* chosen = std::getenv("QT_QPA_PLATFORM");
        if (chosen && *chosen) {
            qtPlatformNote =
                std::string("windows on the Qt platform \"") + chosen + "\" the environment asks for";
        } else {
            setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
            qtPlatformNote = "windows on the X server (Qt platform " + *platform + ")";
        }
    }

    // Our windows are small and flat: the software scene graph draws them in a few milliseconds on the
    // main thread, where a GL context per window (often a software rasteriser anyway) kept the main thread
    // waiting for each new window's first frame for well over 100 ms.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Before any thread starts: GLib types registered by two threads at once can stop both for good.
    registerGioTypesBeforeThreads();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(*bundle.bundleIdentifier));
    QApplication::setApplicationDisplayName(QString::fromStdString(AppName::displayName()));
    QApplication::setApplicationVersion(QString::fromStdString(*bundle.shortVersion));
    QApplication::setDesktopFileName(QString::fromStdString(*bundle.bundleIdentifier));
    // A status-area application: closing the last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // A control switched off reads as such to screen readers.
    QuickEnablementAccessible::install();

    quitOnTerminationSignals(app);
    // Destroyed after everything below and before the application object: what the teardown leaves
    // queued for the main thread (a hidden panel held for its deletion, say) goes while it can, rather
    // than inside Qt's own teardown, which holds its event lock and would wait forever on a window that
    // asks for its deletion then. The windows so dropped are deleted here too.
    struct EndOfMainLoop {
        QtScheduler& main;
        ~EndOfMainLoop() {
            main.shutDown();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    } endOfMainLoop{main};

    AppPaths paths = AppPaths::resolve(AppName::displayName(), *bundle.bundleIdentifier);
    Logger launchLog("Launch");
    launchLog.info("session: %s%s%s", desktopSession.description().c_str(),
                   qtPlatformNote.empty() ? "" : "; ", qtPlatformNote.c_str());
    // A Wayland compositor manages the X server's windows like its own (it would centre and focus them).
    setOverlaysOutsideWindowManager(desktopSession.kind == DesktopSessionKind::WaylandWithX);
    std::error_code ec;
    std::filesystem::create_directories(paths.dataDirectory, ec);
    if (ec)
        launchLog.error("cannot create the data folder %s: %s", paths.dataDirectory.c_str(),
                        ec.message().c_str());
    // Recordings and downloads only in a folder of this user's alone: where the usual one cannot be made
    // so (another user made it first), the one in the home's cache folder.
    if (auto temporary =
            paths::firstPrivateDirectory({paths.temporaryDirectory, paths.fallbackTemporaryDirectory})) {
        if (*temporary != paths.temporaryDirectory)
            launchLog.error("temporary folder %s unusable, using %s", paths.temporaryDirectory.c_str(),
                            temporary->c_str());
        paths.temporaryDirectory = *temporary;
    } else {
        launchLog.error("no private temporary folder, nothing can be recorded: %s",
                        temporary.error().c_str());
    }
    SettingsStore defaults(paths.defaultsFile());
    NotificationCenter notifications(main);
    // On Wayland the screen is read from what the user shares through the desktop's screen-cast portal.
    PortalScreenCapture screenCast(defaults);
    LinuxPermissionService permissions(desktopSession.kind,
                                       desktopSession.isWayland() ? &screenCast : nullptr);
    // What outlives this run (the autostart entry, GNOME's shortcut) runs the command ./run.sh registered,
    // which leads to whichever build was registered last.
    const std::filesystem::path lastingProgram = DesktopRegistration::lastingCommand(
        bundle.bundlePath, AppName::displayName(), DesktopRegistration::Places::standard());
    XdgAutostartLoginItems loginItems(*bundle.bundleIdentifier, AppName::displayName(), lastingProgram);
    LinuxWorkspace workspace;
    QtAlertPresenter alerts;
    const std::string appId = *bundle.bundleIdentifier;
    NetworkMonitor networkMonitor(std::make_unique<LinuxNetworkPathMonitor>());

    // ---- The machine: shortcuts, microphone, keys, clipboard, sounds, output mute ----
    // Global shortcuts come in the one way this session allows, chosen now: the X server's grabs, the
    // desktop's shortcut service, or the keyboards' input devices.
    const auto shortcutRoute = GlobalShortcutRoute::choose(
        desktopSession.kind, [] { return DBusGlobalShortcutsPortal::version({}, 2000).has_value(); },
        [] { return EvdevKeyboardFinder::anyKeyboardReadable(); });
    launchLog.info("global shortcuts: %s", std::string(GlobalShortcutRoute::name(shortcutRoute)).c_str());
    DesktopShortcutsState initialShortcuts{shortcutRoute, {}, ""};
    // The desktop lists our shortcuts under the portal session's token, which the notes name as shown.
    initialShortcuts.listedAs = DBusGlobalShortcutsPortal::sessionTokenFor(AppName::displayName());
    initialShortcuts.desktop = desktopSession.desktopKind();
    DesktopShortcutsStatus desktopShortcuts(initialShortcuts);
    X11GlobalInputSource::Options inputOptions;
    inputOptions.reportSyntheticEvents = acceptSyntheticKeys;
    X11GlobalInputSource x11Input(main, inputOptions);
    // Our own virtual keyboard's keys are never taken for the user's.
    EvdevKeyboardFinder keyboardFinder("/dev/input", {UinputKeyboard::kDeviceName});
    EvdevGlobalInputSource keyboardDevices(main, keyboardFinder);
    GlobalInputSource& inputSource = shortcutRoute == DesktopShortcutsState::Route::KeyboardGrabs
                                         ? static_cast<GlobalInputSource&>(x11Input)
                                         : keyboardDevices;
    GlobalInputShortcutBackend inputShortcutBackend(inputSource, main);
    DBusGlobalShortcutsPortal::Options shortcutPortalOptions;
    // Named after the application, as the desktop may list its shortcuts under the token.
    shortcutPortalOptions.sessionToken = initialShortcuts.listedAs;
    DBusGlobalShortcutsPortal shortcutPortal(main, shortcutPortalOptions);
    PortalShortcutBackend portalShortcutBackend(shortcutPortal, &desktopShortcuts);
    GlobalShortcutBackend& shortcutBackend = shortcutRoute == DesktopShortcutsState::Route::DesktopPortal
                                                 ? static_cast<GlobalShortcutBackend&>(portalShortcutBackend)
                                                 : inputShortcutBackend;
    PulseAudioInputDevices audioDevices(main, AppName::displayName());
    PulseAudioCapture audioCapture(AppName::displayName());
    // Keys for the paste: each press goes through whichever of these reaches the focused window then.
    // A key code lent a letter for a paste is noted in the private temporary folder until it is given back,
    // so a run that was killed during a paste leaves it to this start.
    X11KeyInjector xtestKeys({}, paths.temporaryDirectory / "lent-key");
    if (desktopSession.hasXServer())
        if (auto given = xtestKeys.returnKeyLeftLent())
            launchLog.info("gave back %s: an earlier run ended before it returned it", given->c_str());
    PortalKeyboard::Options portalKeyOptions;
    // The portal is told characters by symbol, and the compositor looks for them in the active group
    // only: one the layout has elsewhere goes by its key, one it lacks is not sent.
    if (desktopSession.hasXServer())
        portalKeyOptions.layoutKey = [&xtestKeys](char32_t c) { return xtestKeys.layoutKeyTyping(c); };
    PortalKeyboard portalKeys(defaults, portalKeyOptions);
    // A virtual keyboard's keys go through the compositor's layout: the character's key is looked up in
    // that layout, which the X compatibility server mirrors, where there is one.
    UinputKeyboard virtualKeyboard(
        "/dev/uinput", [&xtestKeys, hasX = desktopSession.hasXServer()](char32_t c) {
            return UinputKeyboard::keyFor(c, hasX ? xtestKeys.layoutKeyTyping(c) : LayoutKey{});
        });
    // The desktop is asked for the keyboard when a dictation first needs it, once per login session, with
    // our windows out of its dialog's way; a consent it remembers is used from the launch on.
    QtWindowsStepAside windowsStepAside;
    // While the desktop's dialog shows, it is in front, not the application the user types in; once it
    // went, what was read of the front meanwhile names it no more.
    std::atomic<bool> consentDialogShown{false};
    std::function<void()> consentDialogGone;
    const char* runtimeFolder = std::getenv("XDG_RUNTIME_DIR");
    TypingConsent typingConsent({[&portalKeys](auto done) { portalKeys.start(std::move(done)); },
                                 [&portalKeys] { return portalKeys.state(); },
                                 [&defaults] {
                                     auto token = defaults.stringValue(PortalKeyboard::kRestoreTokenKey);
                                     return token && !token->empty();
                                 },
                                 [&portalKeys] { portalKeys.probe(); },
                                 [&main](std::function<void()> task) { main.post(std::move(task)); },
                                 [&windowsStepAside, &consentDialogShown] {
                                     consentDialogShown = true;
                                     windowsStepAside.stepAside();
                                 },
                                 [&windowsStepAside, &consentDialogShown, &consentDialogGone] {
                                     consentDialogShown = false;
                                     if (consentDialogGone) consentDialogGone();
                                     windowsStepAside.comeBack();
                                 },
                                 TypingConsent::markerIn(runtimeFolder ? runtimeFolder : "", appId)});
    if (desktopSession.isWayland()) {
        typingConsent.startRemembered();
        if (UinputKeyboard::isWritable()) {
            if (auto opened = virtualKeyboard.open(); !opened)
                launchLog.error("no virtual keyboard: %s", opened.error().c_str());
        }
    }
    LinuxSessionAccess sessionAccess(portalKeys, virtualKeyboard,
                                     [&typingConsent] { typingConsent.request(); });
    X11KeyboardMap keyboardMap;
    QtPasteboard xClipboard;
    // GNOME Shell offers our X clipboard to its Wayland applications once it has read each new text.
    xClipboard.setDesktopReadsNewText(desktopSession.kind == DesktopSessionKind::WaylandWithX &&
                                      desktopSession.desktopKind() == DesktopKind::GNOME);
    QtPasteboard xPrimarySelection(QtPasteboard::Selection::Primary);
    // On Wayland the compositor's data control reaches native applications whichever window has the
    // keyboard; the X server's selections reach them only where the compositor bridges the selections of
    // unfocused X clients, which not every compositor does.
    std::unique_ptr<WaylandDataControlPasteboard> waylandClipboard, waylandPrimarySelection;
    if (desktopSession.isWayland()) {
        waylandClipboard = WaylandDataControlPasteboard::connect();
        waylandPrimarySelection =
            WaylandDataControlPasteboard::connect(WaylandDataControlPasteboard::Selection::Primary);
        launchLog.info("clipboard: %s", waylandClipboard
                                            ? "the compositor's data control"
                                            : "the X server's (the compositor offers no data control)");
    }
    Pasteboard& pasteboard = waylandClipboard ? static_cast<Pasteboard&>(*waylandClipboard) : xClipboard;
    Pasteboard& primarySelection =
        waylandPrimarySelection ? static_cast<Pasteboard&>(*waylandPrimarySelection) : xPrimarySelection;
    PulseAudioAlertSoundPlayer alertSounds(appId);
    PulseAudioSystemAudioStatus systemAudio(AppName::displayName() + " output");
    LinuxProcessActivity processActivity;

    // ---- Application context ----
    SerialQueue accessibilityQueue(appId + ".accessibility");
    // The installed applications' desktop entries: names the frontmost application and the settings' lists.
    auto desktopEntries = std::make_shared<DesktopEntryIndex>();
    LinuxFrontmostApplication xFrontmost(desktopEntries);
    // On Wayland the X server knows only its own clients: the accessibility tree names the others.
    AtSpiFrontmostApplication waylandFrontmost(AtSpiConnection::shared(), desktopEntries, xFrontmost);
    FrontmostApplicationReader& windowSystemFront =
        desktopSession.isWayland() ? static_cast<FrontmostApplicationReader&>(waylandFrontmost) : xFrontmost;
    consentDialogGone = [&waylandFrontmost] { waylandFrontmost.forget(); };
    // Our own windows and menus are not where the user works: the application in front before them is
    // remembered, and a window of ours that has the keyboard gives it back for a dictation started or
    // stopped there. The X server knows first that the keyboard went (on Wayland too: our windows are its).
    std::optional<UserFrontApplication> userFront;
    // Sway gives a window the keyboard when asked on its command socket, and to any window of ours shown
    // again: there ours hand the keyboard over instead of stepping aside.
    const std::optional<SwayCommands> sway =
        desktopSession.isWayland() ? SwayCommands::ofThisSession() : std::nullopt;
    if (sway) launchLog.info("keyboard return: through sway's command socket");
    // Every time the keyboard is moved for a delivery, the log says where to and why.
    const auto ownWindowNamed = [&xFrontmost]() -> std::string {
        const auto active = xFrontmost.activeWindow();
        return active && active->title ? "\"" + *active->title + "\"" : "of ours";
    };
    QtKeyboardReturn keyboardReturn(
        [&xFrontmost]() -> std::optional<bool> {
            // Every window of ours carries our process; a window the X server names without one is another
            // application's.
            auto active = xFrontmost.activeWindow();
            if (!active || active->windowId == 0) return std::nullopt;
            return active->processIdentifier != getpid();
        },
        [&xFrontmost, &userFront, &ownWindowNamed] {
            const auto user = userFront->lastOtherApplication();
            if (!user) return;
            const std::string ours = ownWindowNamed();
            const std::string name = user->localizedName.value_or("the application");
            if (xFrontmost.activateWindowOf(user->processIdentifier))
                Logger("Focus").info(
                    "activating %s (process %d) for the paste: our window %s had the keyboard", name.c_str(),
                    user->processIdentifier, ours.c_str());
            else
                Logger("Focus").info(
                    "our window %s had the keyboard; %s (process %d) has no window the X server "
                    "lists, so ours steps aside for the desktop to give it back",
                    ours.c_str(), name.c_str(), user->processIdentifier);
        },
        [&sway, &userFront, &ownWindowNamed] {
            if (!sway) return false;
            const auto user = userFront->lastOtherApplication();
            if (!user) return false;
            const std::string name = user->localizedName.value_or("the application");
            if (sway->focusProcess(user->processIdentifier)) {
                Logger("Focus").info("sway gave the keyboard to %s (process %d) for the paste: our window %s "
                                     "had it",
                                     name.c_str(), user->processIdentifier, ownWindowNamed().c_str());
                return true;
            }
            Logger("Focus").warning(
                "sway did not give the keyboard to %s (process %d); our windows step aside", name.c_str(),
                user->processIdentifier);
            return false;
        });
    UserFrontApplication& frontmost = userFront.emplace(
        windowSystemFront, static_cast<int>(getpid()),
        [&keyboardReturn] { return keyboardReturn.ownWindowHasKeyboard(); },
        [&consentDialogShown] { return consentDialogShown.load(); });
    // The user's application follows the front: what the user went to last is where the keyboard goes
    // back to from our windows.
    keyboardReturn.onKeyboardLeft = [&accessibilityQueue, &frontmost] {
        accessibilityQueue.async([&frontmost] { frontmost.notice(); });
    };
    keyboardReturn.onActiveWindowChanged = keyboardReturn.onKeyboardLeft;
    // On Wayland a switch between two of the compositor's own clients shows nowhere on the X server, and
    // a look at the front once our window has the keyboard is too late: the accessibility bus reports
    // each activation as it happens. The compositor's own windows (an overview or launcher the user went
    // through to reach ours) are not where the user works.
    Connection followedActivations;
    if (desktopSession.isWayland())
        followedActivations = waylandFrontmost.followActivations(
            [&frontmost](const FrontmostApplication& front, bool stillActive) {
                frontmost.activated(front, stillActive);
            },
            AtSpiFrontmostApplication::compositorProcess());
    SessionKeyInjector keyInjector(
        desktopSession.kind, {&portalKeys, [&portalKeys] { return portalKeys.isReady(); }, &virtualKeyboard,
                              [&virtualKeyboard] { return virtualKeyboard.isOpen(); }, &xtestKeys,
                              [&xFrontmost] {
                                  // The X server names an active window only while one of its own clients has
                                  // the focus.
                                  auto active = xFrontmost.activeWindow();
                                  return active && active->windowId != 0;
                              }});
    AtSpiAccessibility accessibility;
    LazyAccessibilityPrimer accessibilityPrimer(accessibility);
    AppContextService contextService(main, accessibilityQueue, frontmost, accessibility, permissions,
                                     accessibilityPrimer, defaults);
    LinuxWindowCapture xWindowCapture;
    WindowCapture& windowCapture =
        desktopSession.isWayland() ? static_cast<WindowCapture&>(screenCast) : xWindowCapture;
    TesseractTextRecognizer textRecognizer;
    SerialQueue screenTextQueue(appId + ".screen-text");
    ScreenTextService screenText(main, screenTextQueue, frontmost, accessibility, permissions, windowCapture,
                                 textRecognizer);
    AppContextDictationContext dictationContext(
        contextService, &screenText, frontmost,
        [&keyboardReturn, &frontmost](std::function<void(bool)> done) {
            // Only a window of ours that has the keyboard now gives it away; otherwise the text goes to
            // whatever has it.
            if (!keyboardReturn.ownWindowHasKeyboard()) return done(true);
            // Nowhere to give it back to: the dictation stays with us.
            if (!frontmost.lastOtherApplication()) return done(false);
            keyboardReturn.returnKeyboard(std::move(done));
        },
        [&keyboardReturn, &xFrontmost, &desktopSession] {
            if (QtKeyboardReturn::ownPopupOpen()) return KeyboardHolder::OwnMenu;
            if (keyboardReturn.ownWindowHasKeyboard()) return KeyboardHolder::Window;
            // Only an X11 desktop tells that another application's menu holds every key or that no window
            // has the keyboard (on Wayland the X server sees its own clients only).
            if (desktopSession.isWayland()) return KeyboardHolder::Window;
            // A menu that grabs only the pointer (a browser's context menu) takes the keys as well.
            if (xFrontmost.keyboardGrabbedElsewhere())
                return xFrontmost.keyboardGrabbedByFocusedProgramsPopover() ? KeyboardHolder::FrontPopover
                                                                            : KeyboardHolder::AnotherGrab;
            if (xFrontmost.pointerGrabbedElsewhere()) return KeyboardHolder::AnotherGrab;
            if (xFrontmost.keyboardGoesNowhere()) return KeyboardHolder::Nobody;
            return KeyboardHolder::Window;
        });

    // ---- Engines, language model, vocabulary and stores ----
    PocketSphinxSpeech speech;
    LinuxSystemLocale systemLocale;
    SpeechAnalyzerEnvironment speechEnvironment{speech, systemLocale, main, appId};
    LocalModelStore localModels(defaults, LocalModelPaths(paths::dataHome()));
    TranscriptionEngineRegistry engines(
        TranscriptionEngineRegistry::standardEngines(std::make_shared<AppleSpeechEngine>(speechEnvironment),
                                                     defaults, localModels, main),
        defaults, localModels, main);
    SpeechModelManager speechModelManager(speechEnvironment);
    // The language model runs here on the CPU, from a model the user chose and downloaded; the development
    // build's reply file stands in for it when given.
    LocalLanguageModel systemLanguageModel(&keldrin::loadDecoderLanguageModel);
    HubLanguageModelStorage languageModelStorage(paths::dataHome() / "Talvora" / "LanguageModels");
    std::unique_ptr<LanguageModelLibrary> languageModels;
    std::unique_ptr<ReplyFileLanguageModel> scriptedLanguageModel;
    if (modelReplyFile)
        scriptedLanguageModel = std::make_unique<ReplyFileLanguageModel>(*modelReplyFile);
    else
        languageModels =
            std::make_unique<LanguageModelLibrary>(main, defaults, systemLanguageModel, languageModelStorage);
    OnDeviceLanguageModel& languageModel = scriptedLanguageModel
                                               ? static_cast<OnDeviceLanguageModel&>(*scriptedLanguageModel)
                                               : systemLanguageModel;
    Cld2LanguageRecognizer languageRecognizer;
    AppleFoundationModelsPostProcessor postProcessor(languageModel, languageRecognizer, main,
                                                     appId + ".language-model");
    PostProcessorLanguageModel dictationLanguageModel(postProcessor);
    DictionaryStore dictionary(defaults, main);
    SnippetStore snippets(defaults, main);
    WritingStyleStore writingStyles(defaults, main);
    DictationStatsStore stats(defaults, main);
    UserTextInputAppStore alwaysPasteApps(defaults);
    LinuxFocusedTextReader focusedTextReader(frontmost, accessibility);
    CorrectionLearningService correctionLearning(main, accessibilityQueue, focusedTextReader, dictionary);

    // ---- Overlays ----
    // The overlays show where the user works: on the display of the window in front (ours or another
    // application's), else the pointer's where the X server sees it everywhere.
    QtScreens screens({.frontWindowFrame = [&xFrontmost] { return xFrontmost.activeWindowFrame(); },
                       .pointerKnown = !desktopSession.isWayland()});
    X11GlobalPointer pointer;
    X11DesktopCompositing compositing;
    RecordingOverlayManager pill(
        {main, defaults, screens, pointer, [&compositing] { return PillQuickPanel::make(&compositing); }});
    NotchIslandManager island({main, defaults, screens, pointer, &notifications,
                               [&main, &pasteboard, &compositing] {
                                   return IslandQuickPanel::make(main, pasteboard, &compositing);
                               },
                               &IslandViewModel::errorTextWidth});
    CopyPromptOverlayManager copyPrompt({main, defaults, screens, pasteboard, [&compositing] {
                                             return CopyPromptQuickPanel::make(&compositing);
                                         }});
    // A text offered while our menu is open waits for the user to close it before it may fade.
    copyPrompt.isOutOfSight = [] { return QtKeyboardReturn::ownPopupOpen(); };
    island.isOutOfSight = [] { return QtKeyboardReturn::ownPopupOpen(); };
    // Compiled during the launch, so the first dictation's overlay is not held up by it.
    PillQuickPanel::prepare();
    IslandQuickPanel::prepare();
    // ---- Updates ----
    // Dates and times in the alerts follow the session's locale as it was at launch (the lookup writes
    // the rate-limit time on its own thread).
    const std::string updatesLocale = systemLocale.currentIdentifier();
    ReleaseEndpoints releaseEndpoints =
        updateFeedUrl ? ReleaseEndpoints{*updateFeedUrl, "", ""} : ReleaseEndpoints::standard();
    releaseEndpoints.extraTrustedCertificateFile = updateCertificateFile;
    QueuedReleaseSource releaseSource(
        main, ReleaseLookup(
                  std::move(releaseEndpoints), bundle.shortVersion.value_or(""), [updatesLocale](Date date) {
                      return LocalizedDateFormat(updatesLocale, "", LocalizedDateFormat::ShortTime{})
                          .format(date)
                          .value_or("");
                  }));
    QtReleaseNotesPresenter releaseNotesWindow;
    UpdateManager updateManager({main, defaults, alerts, workspace, bundle, releaseSource, releaseNotesWindow,
                                 AppName::displayName(), [updatesLocale](Date date) {
                                     return LocalizedDateFormat(updatesLocale, "",
                                                                LocalizedDateFormat::LongDate{})
                                         .format(date)
                                         .value_or("");
                                 }});
    UpdateManagerCard updatesCard(updateManager);
    // ---- End of updates ----
    AppState* controller = nullptr; // the island pulls the microphone level from the controller's recorder
    OverlayPresenter overlayPresenter(
        {main,
         defaults,
         pill,
         island,
         [&copyPrompt](const std::string& text, CopyPromptReason reason,
                       const std::optional<CopyPromptApp>& app,
                       const std::string& note) { copyPrompt.show(text, reason, app, note); },
         [&controller] { return controller ? controller->audioRecorder().audioLevel() : 0.0f; },
         {[&updateManager] { return updateManager.shouldShowPostTranscriptionReminder(); },
          [&updateManager] { updateManager.markPostTranscriptionReminderShown(); },
          [&updateManager] { return updateManager.latestReleaseVersion(); },
          [&updateManager] { return updateManager.updateAvailable(); },
          [&updateManager] { updateManager.showUpdateAlert(); }},
         // The update row opens the General tab, where the Updates card is, before the offer.
         [&controller, &notifications] {
             if (!controller) return;
             controller->selectedSettingsTab.set(SettingsTab::General);
             notifications.post(talvora::notifications::kShowSettings);
         }});
    OverlayPresenterDictationOverlay presentedOverlay(overlayPresenter, pill, copyPrompt, &island);
    NoticeKeepingOverlay dictationOverlay(presentedOverlay, main);

    DictationServices dictation{shortcutBackend,
                                audioDevices,
                                audioCapture,
                                keyInjector,
                                pasteboard,
                                alertSounds,
                                systemAudio,
                                processActivity,
                                dictationContext,
                                dictationOverlay,
                                dictationLanguageModel,
                                engines,
                                dictionary,
                                snippets,
                                writingStyles,
                                stats,
                                alwaysPasteApps,
                                &correctionLearning,
                                &speechModelManager,
                                &speechEnvironment,
                                [&networkMonitor] { return networkMonitor.isOnline(); },
                                static_cast<int>(getpid()),
                                &primarySelection,
                                &keyboardMap};
    dictation.desktopOwnsShortcutKeys = shortcutRoute == DesktopShortcutsState::Route::DesktopPortal;
    dictation.accessibility = &accessibility;
    if (desktopSession.isWayland()) {
        // A refusal given earlier in this login counts too: no dictation asks again until the next login.
        dictation.typingRefused = [&typingConsent, &virtualKeyboard] {
            return typingConsent.refused() && !virtualKeyboard.isOpen();
        };
        dictation.askForTyping = [&typingConsent] { typingConsent.request(); };
        dictation.typingUnavailable = [&sessionAccess] {
            return sessionAccess.typing() == TypingAccess::NotOffered;
        };
    }
    AppServices services{main,      defaults, notifications, permissions, loginItems,
                         workspace, alerts,   bundle,        paths,       dictation};

    AppState appState(services);
    // Nor may it fade while another application's menu or our held shortcut keeps the user busy.
    copyPrompt.isOutOfSight = [&appState] {
        return QtKeyboardReturn::ownPopupOpen() || appState.promptOutOfReach();
    };
    island.isOutOfSight = copyPrompt.isOutOfSight;
    controller = &appState;
    // The chosen language model is loaded if it is here; it is downloaded only once the user asks for it.
    Connection languageModelRequests;
    if (languageModels) {
        languageModels->start(appState.smartCleanupMode() == SmartCleanupMode::Smart);
        languageModelRequests = appState.smartCleanupMode.observe([&languageModels](SmartCleanupMode mode) {
            languageModels->smartCleanupChanged(mode == SmartCleanupMode::Smart);
        });
    }
    // The backend grabs the keys of the configuration the hotkey manager runs at each start, and the keys
    // of the user's own shortcuts that a layout suspended (so the source hears when the layout gives them
    // back); the desktop's shortcut service plays that configuration's bindings.
    inputShortcutBackend.shortcutKeys = [&appState] {
        auto keys = GlobalInputShortcutBackend::shortcutKeysOf(appState.hotkeyManager().configuration());
        keys.merge(appState.shortcutKeysToWatch());
        return keys;
    };
    portalShortcutBackend.configuration = [&appState] { return appState.hotkeyManager().configuration(); };
    // A layout that types with a shortcut's key (AltGr after a switch to a layout that has it) suspends it
    // until the layout gives it back.
    x11Input.setLayoutTypingKeysHandler(
        [&appState](const std::set<std::uint16_t>& keys) { appState.shortcutKeysTypeCharacters(keys); });
    // A dictation on Wayland types through the desktop's keyboard unless a virtual keyboard is open.
    Connection typingConsentNeed;
    if (desktopSession.isWayland())
        typingConsentNeed = appState.isRecording.observe([&typingConsent, &virtualKeyboard](bool recording) {
            if (recording && !virtualKeyboard.isOpen()) typingConsent.firstNeed();
        });
    // Where the desktop owns the keys, the menu and the windows name them as it reports them.
    Connection desktopShortcutKeys;
    if (shortcutRoute == DesktopShortcutsState::Route::DesktopPortal) {
        appState.desktopShortcuts.set(desktopShortcuts.state());
        desktopShortcutKeys = desktopShortcuts.changed.connect(
            [&appState, &desktopShortcuts] { appState.desktopShortcuts.set(desktopShortcuts.state()); });
    }
    // ---- Meetings ----
    MeetingStore meetingStore(paths.dataDirectory);
    LinuxInstalledApplications installedApplications(desktopEntries);
    MeetingApps meetingApps(defaults, installedApplications);
    PulseAudioMicrophoneActivity microphoneActivity(AppName::displayName() + " meetings");
    BrowserMeetingProbe browserMeetingProbe(accessibility, meetingApps);
    // What the user does on the desktop, for the selection assistant, and the switches between
    // applications, which the meeting detector follows instead of looking every few seconds. The
    // end-to-end tests select text with XTEST input, as with the shortcut keys above.
    X11GlobalEventMonitor selectionEvents(main,
                                          X11GlobalEventMonitor::Options{std::string(), acceptSyntheticKeys});
    MeetingDetector meetingDetector(main, microphoneActivity, frontmost, meetingApps, browserMeetingProbe,
                                    appId + ".meeting-detector", &selectionEvents);
    PulseAudioSystemAudioTap systemAudioTap(AppName::displayName() + " meetings");
    MeetingRecorder meetingRecorder(MeetingRecorder::Environment{
        main, audioDevices, audioCapture, systemAudioTap, appId,
        meetingStore.meetingsDirectory() / ".microphone", [&meetingApps](const PlaybackStreamInfo& stream) {
            return meetingApps.isMeetingApplication(stream.applicationId) ||
                   meetingApps.isMeetingApplication(stream.processBinary);
        }});
    TimedTranscription timedTranscription(speechEnvironment, TimedTranscription::selectedWhisper(engines));
    SerialQueue meetingFiles(appId + ".meeting-files");
    MeetingProcessingPipeline meetingPipeline(timedTranscription, languageModel, main, systemLocale,
                                              MeetingProcessingPipeline::Options{"", &meetingFiles});
    StoredMeetingProcessing meetingProcessing(meetingPipeline, meetingStore);
    MeetingOverlayManager meetingOverlay(
        {main, defaults, screens, [&compositing, desktopEntries] {
             return MeetingOverlayQuickPanel::make(
                 &compositing, [desktopEntries](const std::string& id) -> std::optional<std::string> {
                     auto entry = desktopEntries->entry(id);
                     if (!entry) entry = desktopEntries->entryForWindowClass(id);
                     if (!entry) return std::nullopt;
                     return entry->icon;
                 });
         }});
    // ---- Selection assistant ----
    SelectionBubbleQuickPanel::prepare();
    SelectionBubbleController selectionBubble(
        main, screens, [&compositing] { return std::make_unique<SelectionBubbleQuickPanel>(&compositing); });
    SelectionActionPanelController selectionPanel(
        {main, postProcessor, languageModel, defaults, [&dictionary] { return dictionary.activeTerms(); },
         [&appState] { appState.playAlertSound(appState.transformCompleteSoundName()); }},
        screens, [&compositing] { return SelectionActionPanelQuickWindow::make(&compositing); });
    // The replacer's check of the focused element runs on a queue of its own, bounded in time.
    SerialQueue selectionReplaceQueue(appId + ".selection.replace");
    const SelectionReplacer::Services replacerServices{
        main,        selectionReplaceQueue,     frontmost, accessibility,
        permissions, accessibilityPrimer,       defaults,  pasteboard,
        keyInjector, static_cast<int>(getpid())};
    SelectionReplacer selectionReplacer(replacerServices);
    ApertiumTranslationEngine apertium;
    TranslationService translator({main, apertium, languageRecognizer, languageModel, systemLocale});
    SelectionMonitor selectionMonitor(
        SelectionMonitorParts{main, selectionEvents, pointer, frontmost, accessibility, accessibilityPrimer,
                              contextService, selectionBubble, selectionPanel, selectionReplacer,
                              &writingStyles, static_cast<int>(getpid())},
        SelectionMonitor::Options{appId + ".selection.ax", {}});
    // ---- Transform shortcuts ----
    // Each transform's own shortcut, watched apart from the dictation shortcuts: by a second reading of
    // the X server's keys where it grabs them, else of the keyboards' input devices (where the user may
    // read them; the desktop's shortcut service has no room for them).
    TransformKeybindingStore transformKeybindings(defaults, main);
    X11GlobalInputSource transformX11Input(main, inputOptions);
    EvdevKeyboardFinder transformKeyboardFinder("/dev/input", {UinputKeyboard::kDeviceName});
    EvdevGlobalInputSource transformKeyboardDevices(main, transformKeyboardFinder);
    GlobalInputShortcutBackend transformShortcutBackend(
        shortcutRoute == DesktopShortcutsState::Route::KeyboardGrabs
            ? static_cast<GlobalInputSource&>(transformX11Input)
            : transformKeyboardDevices,
        main);
    // The shortcuts read the selection the way the bubble does (reading changes nothing of the
    // monitor's own state) and paste through a replacer of their own.
    SelectionReplacer transformReplacer(replacerServices);
    TransformLoadingOverlay transformOverlay(
        {main, [&compositing] { return TransformOverlayQuickPanel::make(&compositing); },
         [&screens, &defaults] { return OverlayScreen::target(screens, defaults); },
         [&defaults] { return currentOverlayStyle(defaults); }});
    TransformHotkeyDispatcher transformShortcuts(
        {main, transformShortcutBackend, transformKeybindings, appState.userTransforms, selectionMonitor,
         transformReplacer, postProcessor, transformOverlay,
         [&dictionary] { return dictionary.activeTerms(); },
         [&permissions] { return permissions.isAccessibilityTrusted(false); },
         [&appState] { appState.playAlertSound(appState.transformCompleteSoundName()); },
         AppName::displayName()});
    transformShortcutBackend.shortcutKeys = [&transformShortcuts] {
        KeyCodeSet keys;
        for (const ShortcutConfiguration& configuration : transformShortcuts.configurations())
            keys.merge(GlobalInputShortcutBackend::shortcutKeysOf(configuration));
        return keys;
    };
    // ---- End of transform shortcuts ----
    FeatureCoordinator::Meetings meetingParts;
    meetingParts.setSelectionAssistant = [&selectionMonitor, &translator](bool enabled) {
        selectionMonitor.setTranslator(&translator);
        selectionMonitor.setEnabled(enabled);
        if (enabled)
            selectionMonitor.start();
        else
            selectionMonitor.stop();
    };
    meetingParts.main = &main;
    meetingParts.overlay = &meetingOverlay;
    meetingParts.defaults = &defaults;
    meetingParts.store = &meetingStore;
    meetingParts.recorder = &meetingRecorder;
    meetingParts.detector = &meetingDetector;
    meetingParts.apps = &meetingApps;
    meetingParts.processing = &meetingProcessing;
    meetingParts.alerts = &alerts;
    meetingParts.microphoneFolder = meetingStore.meetingsDirectory() / ".microphone";
    meetingParts.startTransformShortcuts = [&transformShortcuts] { transformShortcuts.start(); };
    meetingParts.stopTransformShortcuts = [&transformShortcuts] { transformShortcuts.stop(); };
    FeatureCoordinator featureCoordinator(&island, &notifications, meetingParts);
    // ---- End of meetings ----
    QtStatusBar statusBar(main);
    PulseAudioFilePlayer recordingPlayer(appId);
    WindowServices windowServices{appState,          main,         defaults,
                                  permissions,       workspace,    audioDevices,
                                  audioCapture,      localModels,  engines,
                                  speechEnvironment, systemLocale, [&island] { island.refreshSettings(); },
                                  pasteboard,        alerts,       recordingPlayer,
                                  &languageModel};
    windowServices.languageModels = languageModels.get();
    // ---- Shortcuts & Input page ----
    windowServices.alwaysPasteApps = &alwaysPasteApps;
    windowServices.installedApplication =
        [desktopEntries](
            const std::string& id) -> std::optional<ShortcutsInputSettings::InstalledApplication> {
        // The list holds desktop-file ids, or window classes where an application has no desktop file.
        auto entry = desktopEntries->entry(id);
        if (!entry) entry = desktopEntries->entryForWindowClass(id);
        if (!entry) return std::nullopt;
        return ShortcutsInputSettings::InstalledApplication{entry->name, entry->icon};
    };
    windowServices.installedApplicationIds = [desktopEntries] {
        std::vector<std::string> ids;
        for (const auto& entry : desktopEntries->menuEntries()) ids.push_back(entry.id);
        return ids;
    };
    // ---- End of Shortcuts & Input page ----
    // ---- Overlay & Sound tab ----
    windowServices.systemAudio = &systemAudio;
    windowServices.screens = &screens;
    // ---- End of Overlay & Sound tab ----
    // ---- Dashboard frame ----
    windowServices.notifications = &notifications;
    // ---- End of dashboard frame ----
    // ---- Dashboard transforms and styles ----
    windowServices.transformKeybindings = &transformKeybindings;
    windowServices.writingStyles = &writingStyles;
    // ---- End of dashboard transforms and styles ----
    // ---- Dashboard home ----
    windowServices.fullUserName = &linuxAccountFullName;
    // ---- End of dashboard home ----
    // ---- Dashboard meetings ----
    windowServices.meetingStore = &meetingStore;
    windowServices.featureCoordinator = &featureCoordinator;
    // The opened meeting plays both of its tracks at once: a player each.
    PulseAudioFilePlayer meetingMicPlayer(appId);
    PulseAudioFilePlayer meetingSystemPlayer(appId);
    SerialQueue meetingWaveforms(appId + ".meeting-waveforms");
    windowServices.meetingMicPlayer = &meetingMicPlayer;
    windowServices.meetingSystemPlayer = &meetingSystemPlayer;
    windowServices.meetingWaveformQueue = &meetingWaveforms;
    windowServices.meetingPipeline = &meetingPipeline;
    // ---- End of dashboard meetings ----
    // ---- Desktop shortcuts ----
    if (shortcutRoute != DesktopShortcutsState::Route::KeyboardGrabs)
        windowServices.desktopShortcuts = &desktopShortcuts;
    // Where nothing lets a global key through, GNOME's own keyboard settings can still run this program
    // with the toggle option on a key, once the user asks for it.
    GioCustomShortcutSettings gnomeShortcutSettings;
    SerialQueue desktopSettingsQueue(appId + ".desktop-shortcut");
    std::optional<DesktopCommandShortcut> commandShortcut;
    if (shortcutRoute == DesktopShortcutsState::Route::Unavailable && desktopSession.isDesktop("GNOME")) {
        commandShortcut.emplace(DesktopCommandShortcut::Services{main, gnomeShortcutSettings,
                                                                 &desktopSettingsQueue, desktopShortcuts},
                                lastingProgram, AppName::displayName() + " dictation");
        commandShortcut->refresh();
        windowServices.addDesktopCommandShortcut = [&commandShortcut] { commandShortcut->add(); };
    }
    windowServices.statusBar = &statusBar;
    windowServices.desktop = desktopSession.desktopKind();
    if (desktopSession.isWayland()) windowServices.sessionAccess = &sessionAccess;
    // ---- End of desktop shortcuts ----
    // ---- Account ----
    // The session token lives in the desktop's keyring; the sign-out's logout request runs on its own
    // queue, which nothing waits for (it is stopped at quit).
    LibsecretSecretStore secretStore;
    SerialQueue accountRequests(appId + ".activation");
    ActivationManager activation(KeychainTokenStore(secretStore, appId), defaults,
                                 ActivationClient(accountServiceUrl(defaults, launchLog)), accountRequests);
    windowServices.activation = &activation;
    // The synced preferences and day counts follow the session: the sync starts at launch when a token is
    // held and whenever one becomes held, and stops at sign-out.
    ActivationSyncClient accountSyncClient(activation.client(), main);
    SyncService sync(
        {main, defaults, stats, accountSyncClient, [&activation] { return activation.token(); }});
    activation.startSync = [&sync] { sync.start(); };
    activation.stopSync = [&sync] { sync.stop(); };
    activation.clearSyncAccountState = [&sync] { sync.clearAccountState(); };
    SyncServiceAccountSync accountSync(sync);
    windowServices.accountSync = &accountSync;
    // ---- End of account ----
    windowServices.updatesCard = &updatesCard;
    QtApplicationShell shell(makeWindowContentProvider(AppName::displayName(), windowServices));
    // An accepted update is downloaded, checked and handed to the replace script; the application then
    // quits through its delegate, as a quit from the menu does.
    UpdateInstaller::Environment installEnvironment = UpdateInstaller::environmentFor(
        bundle, paths.temporaryDirectory, AppName::displayName(), extraUpdateKeys(defaults));
    installEnvironment.quit = [&shell] { shell.terminate(); };
    installEnvironment.extraTrustedCertificateFile = updateCertificateFile;
    UpdateInstaller updateInstaller(main, std::move(installEnvironment));
    updateManager.setInstaller(&updateInstaller);
    shell.aboutText = AppName::displayName() + " " + *bundle.shortVersion;

    AppDelegate delegate({services, appState, shell, statusBar, runningApplications, featureCoordinator,
                          updateManager, networkMonitor, languageModel});
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], XdgAutostartLoginItems::kLoginItemArgument) == 0)
            delegate.launchedAsLoginItem = true;
    if (shortcutRoute != DesktopShortcutsState::Route::KeyboardGrabs)
        delegate.desktopShortcuts = &desktopShortcuts;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        launchLog.info("quitting");
        speech.keepModelsUntilExit();
        instanceChannel.release();
        delegate.applicationWillTerminate();
        defaults.flush();
        endProcessIfTeardownStalls();
    });
    std::optional<MainThreadHeartbeat> heartbeat;
    main.post([&] {
        // A window this launch shows is the one the user asked for by launching.
        shell.useActivationToken(activationToken);
        delegate.applicationDidFinishLaunching();
        sync.start();
        launchLog.info("launch finished (setup %s)", appState.hasCompletedSetup() ? "complete" : "shown");
        launchRequests = [&delegate](LaunchRequest request, const std::string& token) {
            delegate.handleLaunchRequest(request, token);
        };
        // This launch's own dictation request (no copy was running to take it), then what came meanwhile.
        if (launchRequest == LaunchRequest::ToggleDictation) delegate.handleLaunchRequest(launchRequest);
        // A launch into the status icon shows no window: the desktop's launch feedback ends all the same.
        shell.useActivationToken({});
        for (const auto& early : std::exchange(earlyLaunchRequests, {}))
            delegate.handleLaunchRequest(early.first, early.second);
        // After the launch and the requests that came meanwhile, so that neither waits for it.
        prepareWindowViews();
        if (reportMainThreadStalls) heartbeat.emplace();
    });
    return app.exec();
}
