#pragma once

#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"
#include "ui/WindowServices.h"

#include "support/qt/QtTestSupport.h"
#include "support/qt/ViewPictures.h"
#include "ui/support/SettingsWindowRequest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>

#include <memory>
#include <vector>

namespace talvora::testing {

// One page of the settings window in an offscreen window of its own, with the models the settings
// window gives its pages.
class SettingsPage {
public:
    SettingsPage(WindowServices services, const char* page, QSize size = QSize(720, 640))
        : SettingsPage(std::move(services), WindowContent::Settings,
                       QUrl(QStringLiteral("qrc:/ui/settings/") + QString::fromLatin1(page)), size) {}
    // A page of another window (the dashboard's pages), with the models that window gives its pages.
    SettingsPage(WindowServices services, WindowContent window, const QUrl& page, QSize size)
        : view_(std::make_unique<QQuickView>()) {
        WindowRequest request;
        request.content = window;
        makeWindowContentProvider("Talvora Dev", services)(*view_, request);
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->resize(size);
        view_->setSource(page);
        EXPECT_EQ(view_->status(), QQuickView::Ready) << view_->errors().value(0).toString().toStdString();
        view_->show();
        EXPECT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
        settle();
    }
    ~SettingsPage() {
        // The page's own destruction runs first (its models live on the view).
        view_->setSource(QUrl());
        QCoreApplication::processEvents();
    }

    QQuickView& view() { return *view_; }
    QObject* model(const char* name) const {
        return view_->rootContext()->contextProperty(name).value<QObject*>();
    }

    static QQuickItem* findByName(QQuickItem* root, const QString& name) {
        return testing::findNamedItem(root, name);
    }
    static void findAllByName(QQuickItem* root, const QString& name, std::vector<QQuickItem*>& found) {
        if (!root) return;
        testing::findNamedItems(root, name, found);
    }
    static void findByText(QQuickItem* root, const QString& text, std::vector<QQuickItem*>& found) {
        testing::findItemsWithText(root, text, found);
    }
    // Visible, and so is every item above it.
    static bool shown(QQuickItem* item) { return testing::isShown(item); }

    QQuickItem* item(const char* name, QQuickItem* under = nullptr) const {
        return findByName(under ? under : view_->contentItem(), name);
    }
    std::vector<QQuickItem*> all(const char* name, QQuickItem* under = nullptr) const {
        std::vector<QQuickItem*> found;
        findAllByName(under ? under : view_->contentItem(), name, found);
        return found;
    }
    QQuickItem* withText(const QString& text, QQuickItem* under = nullptr) const {
        std::vector<QQuickItem*> found;
        findByText(under ? under : view_->contentItem(), text, found);
        for (QQuickItem* i : found)
            if (shown(i)) return i;
        return found.empty() ? nullptr : found.front();
    }

    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            if (view_->rootObject()) view_->rootObject()->polish();
        }
        QCoreApplication::processEvents();
    }

    // A real mouse click in the middle of the item.
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(shown(target));
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        const QPointF global = view_->mapToGlobal(centre);
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view_.get(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(view_.get(), &release);
        settle();
    }
    void pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(view_.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QCoreApplication::sendEvent(view_.get(), &release);
        settle();
    }
    void picture(const std::string& fileName) { saveViewPicture(*view_, fileName); }
    // The whole window, dialogs over the page included.
    void windowPicture(const std::string& fileName) {
        settle();
        const QImage image = view_->grabWindow();
        ASSERT_FALSE(image.isNull());
        saveTestImage(image, fileName);
    }

private:
    std::unique_ptr<QQuickView> view_;
};

} // namespace talvora::testing
