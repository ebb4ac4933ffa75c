#include "ui/WindowContentProvider.h"

#include "ui/setup/SetupModel.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace talvora {

QtApplicationShell::ContentProvider makeWindowContentProvider(std::string displayName) {
    return [displayName](QQuickView& view, const WindowRequest& request) {
        const QString name = QString::fromStdString(displayName);
        view.rootContext()->setContextProperty(QStringLiteral("appDisplayName"), name);
        switch (request.content) {
        case WindowContent::Setup:
            view.rootContext()->setContextProperty(QStringLiteral("setupModel"),
                                                   new SetupModel(name, request.onComplete, &view));
            view.setSource(QUrl(QStringLiteral("qrc:/ui/setup/SetupView.qml")));
            break;
        case WindowContent::Settings:
            view.setSource(QUrl(QStringLiteral("qrc:/ui/settings/SettingsView.qml")));
            break;
        case WindowContent::Dashboard:
            view.setSource(QUrl(QStringLiteral("qrc:/ui/dashboard/DashboardView.qml")));
            break;
        }
    };
}

} // namespace talvora
