#include "Selection/SelectionBubbleController.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeScreens.h"
#include "ui/overlays/SelectionBubbleQuickPanel.h"
#include "ui/overlays/SelectionBubbleViewModel.h"

#include "support/qt/QtTestSupport.h"
#include "support/qt/ViewPictures.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>

#include <memory>

namespace talvora {
namespace {

using testing::processEventsUntil;

// The bubble as the application shows it: the real controller with the Qt Quick window, on a fake
// 1440 × 900 display with a 30-point top panel.
class SelectionBubbleViewTest : public ::testing::Test {
protected:
    SelectionBubbleViewTest() {
        screens_.list = {FakeScreens::make(1, 0, 0, 1440, 900, 30, 60)};
        bubble_ = std::make_unique<SelectionBubbleController>(main_, screens_, [this] {
            auto panel = std::make_unique<SelectionBubbleQuickPanel>();
            panel_ = panel.get();
            view_ = panel->view();
            return panel;
        });
    }
    ~SelectionBubbleViewTest() override {
        bubble_.reset();
        main_.runPending();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Shows the bubble and waits for its window. The pop-in's first frame is read at once: its
    // animations run on the clock, and a slow window system may take longer than they do to expose it.
    QQuickView* show(ScreenPoint anchor, std::function<void()> onOpen) {
        bubble_->show(anchor, std::move(onOpen));
        if (!view_) return nullptr;
        shownScale_ = button() ? button()->scale() : -1;
        shownAlpha_ = panel_->alpha();
        EXPECT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
        return view_;
    }
    // The button of the current content (the loader's; an earlier one may still wait for deletion).
    QQuickItem* button() const {
        auto* loader =
            view_ ? view_->rootObject()->findChild<QQuickItem*>(QStringLiteral("selectionBubbleLoader"))
                  : nullptr;
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }
    // Only a real window system keeps the keyboard where it was.
    static void expectNoFocusTaken() {
        if (testing::onX11Display()) {
            EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
        }
    }
    // Waits for the pop-in and the fade to end.
    bool settled() {
        return processEventsUntil(
            [&] { return button() && button()->scale() == 1.0 && panel_->alpha() == 1.0; });
    }

    testing::QtWarnings warnings_;
    ManualScheduler main_;
    FakeScreens screens_;
    std::unique_ptr<SelectionBubbleController> bubble_;
    SelectionBubbleQuickPanel* panel_ = nullptr;
    QPointer<QQuickView> view_;
    double shownScale_ = -1; // the button's scale and the window's alpha as show() left them
    double shownAlpha_ = -1;
};

TEST_F(SelectionBubbleViewTest, ARoundButtonPopsInBesideTheSelectionWithoutTakingTheKeyboard) {
    ASSERT_TRUE(show({700, 400}, [] {}));
    EXPECT_EQ(view_->geometry(), QRect(700, 386, 28, 28));
    EXPECT_TRUE(view_->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_FALSE(view_->flags().testFlag(Qt::WindowTransparentForInput));
    // The pop-in starts small and see-through.
    ASSERT_TRUE(button());
    EXPECT_GT(shownScale_, 0.0);
    EXPECT_LT(shownScale_, 1.0);
    EXPECT_LT(shownAlpha_, 1.0);
    ASSERT_TRUE(settled());
    expectNoFocusTaken();
    EXPECT_EQ(panel_->model()->toolTip(), QStringLiteral("Rewrite selection"));
    testing::saveViewPicture(*view_, "selection-bubble.png");
    std::vector<std::string> warnings = warnings_.take();
    std::erase_if(warnings,
                  [](const std::string& w) { return w.starts_with("This plugin does not support"); });
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(SelectionBubbleViewTest, AClickRunsTheActionOnceAndShowingAgainReplaysThePopIn) {
    int first = 0;
    ASSERT_TRUE(show({300, 300}, [&first] { ++first; }));
    ASSERT_TRUE(settled());
    QQuickView* window = view_;
    testing::sendClick(view_, QPointF(14, 14));
    EXPECT_EQ(first, 1);
    expectNoFocusTaken();

    int second = 0;
    const int serial = panel_->model()->contentSerial();
    ASSERT_TRUE(show({900, 880}, [&second] { ++second; }));
    EXPECT_EQ(view_, window) << "the same window, moved";
    EXPECT_EQ(view_->geometry(), QRect(900, 808, 28, 28)) << "kept above the dock";
    EXPECT_EQ(panel_->model()->contentSerial(), serial + 1);
    EXPECT_GT(shownScale_, 0.0);
    EXPECT_LT(shownScale_, 1.0) << "a fresh view pops in again";
    ASSERT_TRUE(settled());
    testing::sendClick(view_, QPointF(14, 14));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(SelectionBubbleViewTest, HoverIsReportedAndHidingFromTheClickClosesTheWindow) {
    ASSERT_TRUE(show({300, 300}, [this] { bubble_->hide(); }));
    ASSERT_TRUE(settled());
    QMouseEvent move(QEvent::MouseMove, QPointF(14, 14), view_->mapToGlobal(QPointF(14, 14)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view_, &move);
    EXPECT_TRUE(processEventsUntil([&] { return panel_->model()->hovered(); }));

    testing::sendClick(view_, QPointF(14, 14));
    EXPECT_FALSE(bubble_->isShown());
    EXPECT_FALSE(view_->isVisible());
    main_.runPending();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view_) << "the window is gone after the click returned";
}

} // namespace
} // namespace talvora
