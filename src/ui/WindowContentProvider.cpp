#include "ui/WindowContentProvider.h"

#include "ui/setup/SetupModel.h"
// Language & Model tab
#include "app/AppState.h"
#include "ui/settings/SpeechModelSettingsModel.h"
// end Language & Model tab

#include <QQmlContext>
#include <QQmlEngine>

namespace talvora {

QtApplicationShell::ContentProvider makeWindowContentProvider(std::string displayName,
                                                              WindowServices services) {
    return [displayName, services](QQuickView& view, const WindowRequest& request) {
        const QString name = QString::fromStdString(displayName);
        QQmlContext* context = view.rootContext();
        context->setContextProperty(QStringLiteral("appDisplayName"), name);
        switch (request.content) {
        case WindowContent::Setup:
            context->setContextProperty(QStringLiteral("setupModel"),
                                        new SetupModel(name, request.onComplete, &view));
            view.setSource(QUrl(QStringLiteral("qrc:/ui/setup/SetupView.qml")));
            break;
        case WindowContent::Settings: {
            // Language & Model tab
            auto speechModels = std::make_unique<SpeechModelSettings>(
                services.defaults, services.localModels, services.appState.transcriptionLanguage,
                services.systemLocale, SpeechModelSettings::enginesOf(services.engines),
                SpeechModelSettings::pickerLoaderOf(services.speechEnvironment));
            context->setContextProperty(
                QStringLiteral("speechModelSettings"),
                new SpeechModelSettingsModel(std::move(speechModels), services.localModels, &view));
            // end Language & Model tab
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
