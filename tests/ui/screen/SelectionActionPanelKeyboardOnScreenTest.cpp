// The selection action panel on a real X server: it appears without taking the keyboard from the
// application in front, and takes it only when the user clicks into one of its text fields.
#include "Selection/SelectionActionPanelController.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeLanguageRecognizer.h"
#include "platform/fake/FakeOnDeviceLanguageModel.h"
#include "platform/fake/FakeScreens.h"
#include "postprocessing/AppleFoundationModelsPostProcessor.h"
#include "ui/selection/SelectionActionPanelQuickWindow.h"

#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickView>

#include "platform/linux/X11Headers.h"

#include <chrono>
#include <memory>
#include <string>

namespace talvora {
namespace {

using testing::findNamedItem;
using testing::onX11Display;
using testing::processEventsUntil;

class NoReplacer : public SelectionReplacing {
public:
    void replace(std::string, SelectionContext, std::function<void()>,
                 std::function<void(Outcome)>) override {}
};

class SelectionActionPanelKeyboardOnScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onX11Display()) GTEST_SKIP() << "needs the test desktop's X display (run through ./test.sh)";
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) GTEST_SKIP() << "no XTest";
        // "Another application": a window of a connection of our own, holding the keyboard focus.
        other_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 120, 120, 0, 0, 0);
        XSelectInput(display_, other_, StructureNotifyMask);
        XMapWindow(display_, other_);
        XEvent e;
        do XNextEvent(display_, &e);
        while (e.type != MapNotify);
        XSetInputFocus(display_, other_, RevertToParent, CurrentTime);
        XSync(display_, x11::kFalse);
        ASSERT_EQ(focus(), other_);
    }
    void TearDown() override {
        controller_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!display_) return;
        if (other_) XDestroyWindow(display_, other_);
        XCloseDisplay(display_);
    }

    Window focus() {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display_, &focused, &revert);
        return focused;
    }
    // Lets the panel's process handle what the X server sent it for a while (real time).
    void runFor(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        processEventsUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }
    void clickAt(QPointF global) {
        XTestFakeMotionEvent(display_, -1, static_cast<int>(global.x()), static_cast<int>(global.y()),
                             CurrentTime);
        XTestFakeButtonEvent(display_, 1, x11::kTrue, CurrentTime);
        XTestFakeButtonEvent(display_, 1, x11::kFalse, CurrentTime);
        XSync(display_, x11::kFalse);
    }
    void type(KeySym key) {
        const KeyCode code = XKeysymToKeycode(display_, key);
        XTestFakeKeyEvent(display_, code, x11::kTrue, CurrentTime);
        XTestFakeKeyEvent(display_, code, x11::kFalse, CurrentTime);
        XSync(display_, x11::kFalse);
    }

    Display* display_ = nullptr;
    Window other_ = 0;
    ManualScheduler scheduler_;
    FakeOnDeviceLanguageModel model_{scheduler_};
    FakeLanguageRecognizer recognizer_;
    AppleFoundationModelsPostProcessor processor_{model_, recognizer_, scheduler_, "test.selection-panel"};
    SettingsStore settings_;
    FakeScreens screens_;
    NoReplacer replacer_;
    SelectionActionPanelQuickWindow* window_ = nullptr;
    std::unique_ptr<SelectionActionPanelController> controller_ =
        std::make_unique<SelectionActionPanelController>(
            SelectionActionPanelModel::Services{scheduler_, processor_, model_, settings_, {}, {}}, screens_,
            [this]() -> std::unique_ptr<SelectionActionPanelWindow> {
                auto made = std::make_unique<SelectionActionPanelQuickWindow>();
                window_ = made.get();
                return made;
            });
};

TEST_F(SelectionActionPanelKeyboardOnScreenTest, ThePanelTakesTheKeyboardOnlyWhenItsFieldIsClicked) {
    screens_.list = {FakeScreens::make(1, 0, 0, 1024, 768)};
    SelectionContext context;
    context.text = "hello";
    controller_->show(context, nullptr, replacer_, std::nullopt, {300, 200}, [] {});
    QQuickView* view = window_->view();
    ASSERT_TRUE(processEventsUntil([&] { return view->isExposed(); }));
    runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(focus(), other_) << "showing the panel took the keyboard";

    // A click on a control that is not a text field leaves the keyboard where it was.
    QQuickItem* toggle = findNamedItem(view->rootObject(), QLatin1String("otherModesToggle"));
    ASSERT_NE(toggle, nullptr);
    clickAt(toggle->mapToGlobal(QPointF(toggle->width() / 2, toggle->height() / 2)));
    ASSERT_TRUE(processEventsUntil([&] { return controller_->model()->showOtherModes(); }));
    runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(focus(), other_) << "a click on the panel took the keyboard";

    QQuickItem* field = findNamedItem(view->rootObject(), QLatin1String("customRequestField"));
    ASSERT_NE(field, nullptr);
    clickAt(field->mapToGlobal(QPointF(field->width() / 2, field->height() / 2)));
    ASSERT_TRUE(processEventsUntil([&] { return focus() == static_cast<Window>(view->winId()); }))
        << "clicking into the field did not give the panel the keyboard";

    ASSERT_TRUE(processEventsUntil([&] { return view->isActive(); }));
    type(XK_h);
    type(XK_i);
    EXPECT_TRUE(processEventsUntil([&] { return controller_->model()->customRequest() == "hi"; }))
        << controller_->model()->customRequest();
}

} // namespace
} // namespace talvora
