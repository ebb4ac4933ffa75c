#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"

#include "support/qt/QtTestSupport.h"
#include "ui/support/WindowServicesFixture.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickView>

#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::processEventsUntil;

// Every item under `root` (itself included) whose "text" property is `text`.
void findByText(QQuickItem* root, const QString& text, std::vector<QQuickItem*>& found) {
    if (root->property("text").toString() == text) found.push_back(root);
    for (QQuickItem* child : root->childItems()) findByText(child, text, found);
}

class SetupViewTest : public ::testing::Test {
protected:
    SetupViewTest() : shell_(makeWindowContentProvider("Talvora Dev", fixture_.services())) {}

    // The setup window as the application opens it.
    QQuickView* open() {
        WindowRequest request;
        request.content = WindowContent::Setup;
        request.title = "Talvora Dev";
        request.contentWidth = request.minimumWidth = 520;
        request.contentHeight = request.minimumHeight = 680;
        request.onComplete = [this] {
            ++completed_;
            completedDuringClick_ = completedDuringClick_ || inClick_;
        };
        window_ = shell_.makeWindow(request);
        return static_cast<QtWindow&>(*window_).view();
    }
    QQuickItem* button(QQuickView* view) const {
        return view->rootObject() ? view->rootObject()->findChild<QQuickItem*>("getStartedButton") : nullptr;
    }
    void click(QQuickItem* item) {
        inClick_ = true;
        QMetaObject::invokeMethod(item, "clicked");
        inClick_ = false;
    }

    testing::QtWarnings warnings_;
    testing::WindowServicesFixture fixture_;
    QtApplicationShell shell_;
    std::shared_ptr<Window> window_;
    int completed_ = 0;
    bool inClick_ = false, completedDuringClick_ = false;
};

TEST_F(SetupViewTest, WelcomesTheUserByTheDisplayName) {
    QQuickView* view = open();
    ASSERT_EQ(view->status(), QQuickView::Ready);
    EXPECT_TRUE(view->errors().isEmpty());
    ASSERT_NE(view->rootObject(), nullptr);

    std::vector<QQuickItem*> welcome;
    findByText(view->rootObject(), "Welcome to Talvora Dev", welcome);
    ASSERT_EQ(welcome.size(), 1u);
    EXPECT_TRUE(welcome[0]->isVisible());

    QQuickItem* getStarted = button(view);
    ASSERT_NE(getStarted, nullptr);
    EXPECT_EQ(getStarted->property("text").toString(), "Get Started");
    EXPECT_TRUE(getStarted->isVisible());
    EXPECT_TRUE(getStarted->isEnabled());

    view->show();
    ASSERT_TRUE(processEventsUntil([&] { return view->isExposed(); }));
    const QImage image = view->grabWindow();
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(520, 680) * view->devicePixelRatio());
    testing::saveTestImage(image, "setup-view.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
    window_->close();
}

TEST_F(SetupViewTest, GetStartedCompletesOnceAfterTheClick) {
    QQuickView* view = open();
    QQuickItem* getStarted = button(view);
    ASSERT_NE(getStarted, nullptr);
    click(getStarted);
    EXPECT_EQ(completed_, 0) << "completing closes the window: it must wait until the click is handled";
    // A second click before the first has been acted on does not finish setup twice.
    click(getStarted);
    ASSERT_TRUE(processEventsUntil([&] { return completed_ > 0; }));
    bool settled = false;
    QMetaObject::invokeMethod(
        view, [&] { settled = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(processEventsUntil([&] { return settled; }));
    EXPECT_EQ(completed_, 1);
    EXPECT_FALSE(completedDuringClick_);
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(SetupViewTest, AMouseClickOnTheButtonCompletes) {
    QQuickView* view = open();
    QQuickItem* getStarted = button(view);
    ASSERT_NE(getStarted, nullptr);
    view->show();
    ASSERT_TRUE(processEventsUntil([&] { return view->isExposed(); }));
    const QPointF centre = getStarted->mapToScene(QPointF(getStarted->width() / 2, getStarted->height() / 2));
    const QPointF global = view->mapToGlobal(centre);
    // Each event is made just before it is sent: making one updates the pointer's shared state.
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(view, &release);
    EXPECT_TRUE(processEventsUntil([&] { return completed_ == 1; }));
    window_->close();
}

} // namespace
} // namespace talvora
