#include "ui/WindowContentProvider.h"

#include "app/AppName.h"
#include "app/AppState.h"
#include "platform/linux/LinuxKeyboardSettings.h"
#include "ui/dashboard/DashboardFrameModel.h"
// ---- Dashboard dictionary and snippets ----
#include "postprocessing/SnippetStore.h"
#include "ui/dashboard/DashboardDictionaryModel.h"
#include "ui/dashboard/DashboardSnippetsModel.h"
// ---- End of dashboard dictionary and snippets ----
// ---- Dashboard home ----
#include "ui/dashboard/DashboardHomeModel.h"
// ---- End of dashboard home ----
// ---- Dashboard meetings ----
#include "postprocessing/LanguageModelLibrary.h"
#include "ui/dashboard/DashboardMeetingsModel.h"
#include "ui/dashboard/MeetingAudioChooser.h"
#include "ui/notes/NotesEditorPaneModel.h"
// ---- End of dashboard meetings ----
#include "ui/settings/AboutSettingsModel.h"
#include "ui/settings/ApplicationIconProvider.h"
#include "ui/settings/DebugSettingsModel.h"
#include "ui/settings/FlowLayoutItem.h"
#include "ui/settings/GeneralSettingsModel.h"
#include "ui/settings/PermissionsSettingsModel.h"
#include "ui/settings/SessionAccessModel.h"
#include "ui/settings/RunLogModel.h"
#include "ui/settings/RunLogScreenshotProvider.h"
#include "ui/settings/SettingsFrameModel.h"
#include "ui/settings/ShortcutsInputSettingsModel.h"
#include "ui/setup/SetupModel.h"
// ---- Language & Model tab ----
#include "app/AppState.h"
#include "ui/settings/SpeechModelSettingsModel.h"
// ---- End of Language & Model tab ----
// ---- Voice & Cleanup tab ----
#include "ui/settings/VoiceCleanupSettingsModel.h"
// ---- End of Voice & Cleanup tab ----
// ---- Meetings, Assistant and Account tabs ----
#include "ui/settings/AccountSettingsModel.h"
#include "ui/settings/AssistantSettingsModel.h"
#include "ui/settings/MeetingsSettingsModel.h"
// ---- End of Meetings, Assistant and Account tabs ----
// ---- Overlay & Sound tab ----
#include "ui/settings/OverlaySoundSettingsModel.h"
// ---- End of Overlay & Sound tab ----
#include "ui/shortcuts/AppStateShortcutSettings.h"
#include "ui/shortcuts/MouseButtonRowModel.h"
#include "ui/shortcuts/ShortcutEditorModel.h"
#include "ui/shortcuts/ShortcutWindowContext.h"
// ---- Dashboard transforms and styles ----
#include "ui/dashboard/DashboardStylesModel.h"
#include "ui/dashboard/DashboardTransformsModel.h"
// ---- End of dashboard transforms and styles ----

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace talvora {

// ---- Shortcut recorders ----
namespace {
// `process`: the one recording that setup, settings and the dashboard share.
std::shared_ptr<ShortcutWindowContext>
makeShortcutContext(QQuickView& view, AppState& appState,
                    const std::shared_ptr<ShortcutCaptureArbiter>& process) {
    return std::make_shared<ShortcutWindowContext>(view, std::make_shared<AppStateShortcutSettings>(appState),
                                                   process);
}
} // namespace
// ---- End of shortcut recorders ----

// ---- Run log ----
namespace {
// The save dialog of a run's export, in the home folder with the proposed name; ".zip" is added when the
// user typed a name without it.
std::optional<std::filesystem::path>
chooseExportDestination(const TestCaseExporter::SavePanelRequest& request) {
    const QString proposed = QDir::home().filePath(QString::fromStdString(request.nameFieldValue));
    const QString extension = QString::fromStdString(request.allowedExtension);
    QString chosen = QFileDialog::getSaveFileName(nullptr, QString::fromStdString(request.title), proposed,
                                                  QStringLiteral("ZIP archives (*.%1)").arg(extension));
    if (chosen.isEmpty()) return std::nullopt;
    if (!chosen.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
        chosen += QLatin1Char('.') + extension;
    return std::filesystem::path(chosen.toStdString());
}

void addRunLogModel(QQuickView& view, const WindowServices& services) {
    registerFlowLayoutQmlType();
    auto* runLog = new RunLogModel({services.appState,
                                    services.main,
                                    services.pasteboard,
                                    services.alerts,
                                    services.audioFilePlayer,
                                    &chooseExportDestination,
                                    {}},
                                   &view);
    view.rootContext()->setContextProperty(QStringLiteral("runLog"), runLog);
    const QString provider = QString::fromLatin1(RunLogScreenshotProvider::kName);
    if (view.engine()->imageProvider(provider)) view.engine()->removeImageProvider(provider);
    view.engine()->addImageProvider(provider, new RunLogScreenshotProvider(runLog));
}
} // namespace
// ---- End of run log ----

void prepareWindowViews() {
    registerFlowLayoutQmlType();
    registerNotesEditorQmlType();
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ui/dashboard/DashboardView.qml")),
                            QQmlComponent::PreferSynchronous);
}

QtApplicationShell::ContentProvider makeWindowContentProvider(std::string displayName,
                                                              WindowServices services) {
    // One recorder at a time in the whole process, and the global shortcuts paused while it records.
    auto shortcutCapture =
        ShortcutWindowContext::processArbiter(std::make_shared<AppStateShortcutSettings>(services.appState));
    return [displayName, services, shortcutCapture](QQuickView& view, const WindowRequest& request) {
        const QString name = QString::fromStdString(displayName);
        QQmlContext* context = view.rootContext();
        context->setContextProperty(QStringLiteral("appDisplayName"), name);
        switch (request.content) {
        case WindowContent::Setup:
            // ---- Setup window ----
            context->setContextProperty(QStringLiteral("setupModel"),
                                        new SetupModel(name, services, request.onComplete, &view, &view));
            context->setContextProperty(QStringLiteral("sessionAccess"),
                                        new SessionAccessModel(services.sessionAccess, services.desktopShortcuts,
                                                               services.main, name, &view));
            // ---- end of setup window ----
            // ---- Shortcut recorders ----
            {
                auto* shortcutStep =
                    new ShortcutEditorModel(DictationShortcutEditor::Layout::SetupStep,
                                            makeShortcutContext(view, services.appState, shortcutCapture),
                                            &LinuxKeyboardSettings::open, &view);
                shortcutStep->showDesktopShortcuts(services.desktopShortcuts, displayName,
                                                   services.addDesktopCommandShortcut);
                context->setContextProperty(QStringLiteral("shortcutStepModel"), shortcutStep);
            }
            // ---- End of shortcut recorders ----
            view.setSource(QUrl(QStringLiteral("qrc:/ui/setup/SetupView.qml")));
            break;
        case WindowContent::Settings: {
            // ---- Language & Model tab ----
            auto speechModels = std::make_unique<SpeechModelSettings>(
                services.defaults, services.localModels, services.appState.transcriptionLanguage,
                services.systemLocale, SpeechModelSettings::enginesOf(services.engines),
                SpeechModelSettings::pickerLoaderOf(services.speechEnvironment));
            context->setContextProperty(
                QStringLiteral("speechModelSettings"),
                new SpeechModelSettingsModel(std::move(speechModels), services.localModels, &view));
            // ---- End of Language & Model tab ----
            // ---- Voice & Cleanup tab ----
            context->setContextProperty(
                QStringLiteral("voiceCleanupSettings"),
                new VoiceCleanupSettingsModel({services.appState, services.defaults,
                                               services.appState.dictionaryStore(), services.engines,
                                               services.appState.speechModelManager(), services.languageModel,
                                               [&main = services.main] { return main.wallNow(); },
                                               services.languageModels},
                                              &view, &view));
            // ---- End of Voice & Cleanup tab ----
            // ---- Settings window frame, General and About tabs ----
            context->setContextProperty(
                QStringLiteral("settingsFrame"),
                new SettingsFrameModel(services.appState,
                                       visibleSettingsTabs(displayName == AppBuild::kDevBundleName), &view,
                                       &view));
            context->setContextProperty(
                QStringLiteral("generalSettings"),
                new GeneralSettingsModel(
                    name, services.appState, services.main, services.updatesCard, services.languageModel,
                    services.languageModels ? &services.languageModels->changed : nullptr, &view));
            context->setContextProperty(
                QStringLiteral("aboutSettings"),
                new AboutSettingsModel(
                    name, services.appState.bundle(), AboutInfo::currentSystem(), services.main,
                    [](const QString& text) { QGuiApplication::clipboard()->setText(text); }, &view));
            // ---- End of settings window frame, General and About tabs ----
            // ---- Shortcut recorders ----
            auto shortcuts = makeShortcutContext(view, services.appState, shortcutCapture);
            auto* shortcutEditor = new ShortcutEditorModel(DictationShortcutEditor::Layout::Settings,
                                                           shortcuts, &LinuxKeyboardSettings::open, &view);
            shortcutEditor->showDesktopShortcuts(services.desktopShortcuts, displayName,
                                                 services.addDesktopCommandShortcut);
            context->setContextProperty(QStringLiteral("shortcutsModel"), shortcutEditor);
            context->setContextProperty(QStringLiteral("mouseButtonModel"),
                                        new MouseButtonRowModel(shortcuts, &view));
            // ---- End of shortcut recorders ----
            // ---- Run log and Permissions ----
            addRunLogModel(view, services);
            context->setContextProperty(QStringLiteral("sessionAccess"),
                                        new SessionAccessModel(services.sessionAccess, services.desktopShortcuts,
                                                               services.main, name, &view));
            context->setContextProperty(QStringLiteral("permissionsSettings"),
                                        new PermissionsSettingsModel(services.appState, services.permissions,
                                                                     services.main, name, &view));
            // ---- End of run log and Permissions ----
            // ---- Shortcuts & Input and Debug pages ----
            if (!view.engine()->imageProvider(QString::fromUtf8(kApplicationIconProvider)))
                view.engine()->addImageProvider(QString::fromUtf8(kApplicationIconProvider),
                                                new ApplicationIconProvider);
            context->setContextProperty(
                QStringLiteral("shortcutsInputSettings"),
                new ShortcutsInputSettingsModel(name,
                                                {services.appState, services.permissions,
                                                 services.alwaysPasteApps, services.installedApplication,
                                                 services.desktopShortcuts},
                                                &view));
            context->setContextProperty(QStringLiteral("debugSettings"),
                                        new DebugSettingsModel(services.appState, &view));
            // ---- End of Shortcuts & Input and Debug pages ----
            // ---- Meetings, Assistant and Account tabs ----
            context->setContextProperty(
                QStringLiteral("meetingsSettings"),
                new MeetingsSettingsModel(name, services.appState, services.defaults, &view));
            context->setContextProperty(QStringLiteral("assistantSettings"),
                                        new AssistantSettingsModel(services.defaults, &view));
            context->setContextProperty(
                QStringLiteral("accountSettings"),
                new AccountSettingsModel(name, services.activation, services.accountSync,
                                         [&locale = services.systemLocale] { return locale.currentIdentifier(); },
                                         &view));
            // ---- End of Meetings, Assistant and Account tabs ----
            // ---- Overlay & Sound tab ----
            context->setContextProperty(
                QStringLiteral("overlaySoundSettings"),
                new OverlaySoundSettingsModel(name,
                                              {services.appState, services.defaults, services.systemAudio,
                                               services.screens, services.refreshOverlaySettings},
                                              &view));
            // ---- End of Overlay & Sound tab ----
            view.setSource(QUrl(QStringLiteral("qrc:/ui/settings/SettingsView.qml")));
            break;
        }
        case WindowContent::Dashboard:
            // ---- Dashboard frame ----
            context->setContextProperty(QStringLiteral("dashboardFrame"),
                                        new DashboardFrameModel(services.notifications, &view, &view));
            // ---- End of dashboard frame ----
            // ---- Dashboard transforms and styles ----
            if (services.transformKeybindings)
                context->setContextProperty(QStringLiteral("dashboardTransforms"),
                                            new DashboardTransformsModel(
                                                name, services.appState, *services.transformKeybindings,
                                                makeShortcutContext(view, services.appState, shortcutCapture),
                                                &view));
            if (services.writingStyles) {
                if (!view.engine()->imageProvider(QString::fromUtf8(kApplicationIconProvider)))
                    view.engine()->addImageProvider(QString::fromUtf8(kApplicationIconProvider),
                                                    new ApplicationIconProvider);
                context->setContextProperty(QStringLiteral("dashboardStyles"),
                                            new DashboardStylesModel(name, *services.writingStyles,
                                                                     services.installedApplication, &view,
                                                                     services.installedApplicationIds));
            }
            // ---- End of dashboard transforms and styles ----
            // ---- Dashboard dictionary and snippets ----
            {
                BackupControlsModel::Choosers backupChoosers = BackupControlsModel::fileDialogs();
                if (services.chooseBackupDestination)
                    backupChoosers.destination = services.chooseBackupDestination;
                if (services.chooseBackupToImport)
                    backupChoosers.backupToImport = services.chooseBackupToImport;
                const BackupTransfer transfer(services.appState.dictionaryStore(), services.appState.snippetStore(),
                                              services.main);
                auto now = [&main = services.main] { return main.wallNow(); };
                context->setContextProperty(QStringLiteral("dashboardDictionary"),
                                            new DashboardDictionaryModel(name, services.appState.dictionaryStore(),
                                                                         transfer, backupChoosers, now, &view));
                context->setContextProperty(QStringLiteral("dashboardSnippets"),
                                            new DashboardSnippetsModel(name, services.appState.snippetStore(),
                                                                       transfer, backupChoosers, now, &view));
            }
            // ---- End of dashboard dictionary and snippets ----
            // ---- Dashboard home ----
            context->setContextProperty(
                QStringLiteral("dashboardHome"),
                new DashboardHomeModel(
                    {services.appState, services.appState.statsStore(), services.main, services.pasteboard,
                     services.fullUserName ? services.fullUserName() : std::string(),
                     services.systemLocale.currentIdentifier(), "", services.statusBar, services.activation},
                    &view));
            // ---- End of dashboard home ----
            // ---- Dashboard meetings ----
            registerNotesEditorQmlType();
            {
                DashboardMeetingsModel::Dependencies meetings{
                    services.meetingStore, services.featureCoordinator, services.notifications,
                    services.chooseMeetingAudio ? services.chooseMeetingAudio : MeetingAudioChooser(&view),
                    displayName, services.systemLocale.currentIdentifier(), ""};
                meetings.main = &services.main;
                meetings.pasteboard = &services.pasteboard;
                meetings.micPlayer = services.meetingMicPlayer;
                meetings.systemPlayer = services.meetingSystemPlayer;
                meetings.waveformQueue = services.meetingWaveformQueue;
                meetings.pipeline = services.meetingPipeline;
                meetings.languageModel = services.languageModel;
                meetings.languageModelChanged =
                    services.languageModels ? &services.languageModels->changed : nullptr;
                context->setContextProperty(QStringLiteral("dashboardMeetings"),
                                            new DashboardMeetingsModel(std::move(meetings), &view));
            }
            // ---- End of dashboard meetings ----
            view.setSource(QUrl(QStringLiteral("qrc:/ui/dashboard/DashboardView.qml")));
            break;
        }
    };
}

} // namespace talvora
