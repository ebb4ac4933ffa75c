#include "ui/settings/ReleaseNotesWindow.h"

#include "ui/settings/ReleaseNotesModel.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickView>

namespace talvora {

int QtReleaseNotesPresenter::runModal(const ReleaseNotesWindowContent& content) {
    ReleaseNotesModel model(content);
    QQuickView view;
    view.setTitle(QString::fromStdString(content.title));
    view.setModality(Qt::ApplicationModal);
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.rootContext()->setContextProperty(QStringLiteral("releaseNotes"), &model);
    view.setSource(QUrl(QStringLiteral("qrc:/ui/settings/ReleaseNotesWindow.qml")));
    if (view.status() != QQuickView::Ready) return -1;
    QEventLoop loop;
    QObject::connect(&model, &ReleaseNotesModel::chosen, &loop, [&loop](int button) { loop.exit(button); });
    // Closed by the window manager: no button.
    QObject::connect(&view, &QWindow::visibleChanged, &loop, [&loop](bool visible) {
        if (!visible) loop.exit(-1);
    });
    view.show();
    view.requestActivate();
    return loop.exec();
}

} // namespace talvora
