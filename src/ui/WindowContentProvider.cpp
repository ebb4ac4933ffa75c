#include "ui/WindowContentProvider.h"

#include "platform/linux/LinuxKeyboardSettings.h"
#include "ui/settings/ApplicationIconProvider.h"
#include "ui/settings/DebugSettingsModel.h"
#include "ui/settings/ShortcutsInputSettingsModel.h"
#include "ui/setup/SetupModel.h"
#include "ui/shortcuts/AppStateShortcutSettings.h"
#include "ui/shortcuts/MouseButtonRowModel.h"
#include "ui/shortcuts/ShortcutEditorModel.h"
#include "ui/shortcuts/ShortcutWindowContext.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace talvora {

// ---- Shortcut recorders ----
namespace {
std::shared_ptr<ShortcutWindowContext> makeShortcutContext(QQuickView& view, AppState& appState) {
    return std::make_shared<ShortcutWindowContext>(view,
                                                   std::make_shared<AppStateShortcutSettings>(appState));
}
} // namespace
// ---- End of shortcut recorders ----

QtApplicationShell::ContentProvider makeWindowContentProvider(std::string displayName,
                                                              WindowServices services) {
    return [displayName, services](QQuickView& view, const WindowRequest& request) {
        const QString name = QString::fromStdString(displayName);
        QQmlContext* context = view.rootContext();
        context->setContextProperty(QStringLiteral("appDisplayName"), name);
        switch (request.content) {
        case WindowContent::Setup:
            // ---- Setup window ----
            context->setContextProperty(QStringLiteral("setupModel"),
                                        new SetupModel(name, services, request.onComplete, &view, &view));
            // ---- end of setup window ----
            // ---- Shortcut recorders ----
            context->setContextProperty(QStringLiteral("shortcutStepModel"),
                                        new ShortcutEditorModel(DictationShortcutEditor::Layout::SetupStep,
                                                                makeShortcutContext(view, services.appState),
                                                                &LinuxKeyboardSettings::open, &view));
            // ---- End of shortcut recorders ----
            view.setSource(QUrl(QStringLiteral("qrc:/ui/setup/SetupView.qml")));
            break;
        case WindowContent::Settings: {
            // ---- Shortcut recorders ----
            auto shortcuts = makeShortcutContext(view, services.appState);
            context->setContextProperty(QStringLiteral("shortcutsModel"),
                                        new ShortcutEditorModel(DictationShortcutEditor::Layout::Settings,
                                                                shortcuts, &LinuxKeyboardSettings::open,
                                                                &view));
            context->setContextProperty(QStringLiteral("mouseButtonModel"),
                                        new MouseButtonRowModel(shortcuts, &view));
            // ---- End of shortcut recorders ----
            // ---- Shortcuts & Input and Debug pages ----
            if (!view.engine()->imageProvider(QString::fromUtf8(kApplicationIconProvider)))
                view.engine()->addImageProvider(QString::fromUtf8(kApplicationIconProvider),
                                                new ApplicationIconProvider);
            context->setContextProperty(
                QStringLiteral("shortcutsInputSettings"),
                new ShortcutsInputSettingsModel(name,
                                                {services.appState, services.permissions,
                                                 services.alwaysPasteApps, services.installedApplication},
                                                &view));
            context->setContextProperty(QStringLiteral("debugSettings"),
                                        new DebugSettingsModel(services.appState, &view));
            // ---- End of Shortcuts & Input and Debug pages ----
            view.setSource(QUrl(QStringLiteral("qrc:/ui/settings/SettingsView.qml")));
            break;
        }
        case WindowContent::Dashboard:
            view.setSource(QUrl(QStringLiteral("qrc:/ui/dashboard/DashboardView.qml")));
            break;
        }
    };
}

} // namespace talvora
