#pragma once

#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QString>

#include <memory>

namespace talvora::testing {

// Shows QML written against the views' own components in a new window, as the windows use them: the source
// sits beside them in the resources (under "ui/test/"), so "../kit" and "../settings" resolve. The root item,
// once the window is on screen; null when the QML does not load.
inline QQuickItem* showQmlSample(std::unique_ptr<QQuickView>& view, const QByteArray& qml, QSize size,
                                 const QString& fileName = QStringLiteral("KitSample.qml")) {
    view = std::make_unique<QQuickView>();
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent component(view->engine());
    component.setData(qml, QUrl(QStringLiteral("qrc:/ui/test/") + fileName));
    EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root) return nullptr;
    view->setContent(QUrl(), nullptr, root);
    view->resize(size);
    view->show();
    EXPECT_TRUE(processEventsUntil([&] { return view->isExposed(); }));
    return root;
}

} // namespace talvora::testing
