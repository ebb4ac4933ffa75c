#include "Selection/TransformHotkeyDispatcher.h"
#include "Selection/TransformLoadingOverlay.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeScreens.h"
#include "postprocessing/SmartCleanupError.h"
#include "ui/overlays/TransformOverlayQuickPanel.h"

#include "support/qt/QtTestSupport.h"
#include "support/qt/ViewPictures.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickView>

namespace talvora {
namespace {

using testing::processEventsUntil;

QQuickItem* findItem(QQuickItem* from, const char* objectName) {
    return testing::findNamedItem(from, QString::fromLatin1(objectName));
}

// The transform overlay as the application shows it, on a fake 1440 × 900 display with a 30-pixel top
// panel, with virtual time for its dismissal.
class TransformOverlayViewTest : public ::testing::Test {
protected:
    TransformOverlayViewTest() { screens_.list = {FakeScreens::make(1, 0, 0, 1440, 900, 30, 60)}; }
    ~TransformOverlayViewTest() override {
        overlay_.dismissNow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QQuickView* shownView() {
        if (!view_) return nullptr;
        EXPECT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
        processEventsUntil([&] { return view_->opacity() >= 1.0; });
        return view_;
    }
    QString text(const char* objectName) {
        QQuickItem* item = view_ ? findItem(view_->rootObject(), objectName) : nullptr;
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    bool visible(const char* objectName) {
        QQuickItem* item = view_ ? findItem(view_->rootObject(), objectName) : nullptr;
        return item && item->isVisible() && item->opacity() > 0;
    }

    ManualScheduler main_;
    FakeScreens screens_;
    QPointer<QQuickView> view_;
    TransformLoadingOverlay overlay_{{main_,
                                      [this]() -> std::unique_ptr<TransformOverlayPanel> {
                                          auto panel = std::make_unique<TransformOverlayQuickPanel>();
                                          view_ = panel->view();
                                          return panel;
                                      },
                                      [this] { return std::optional<ScreenInfo>(screens_.list.at(0)); },
                                      [] { return OverlayStyle::Pill; }}};
};

TEST_F(TransformOverlayViewTest, ShowsTheRunThenEachResultAndNeverTakesFocusOrClicks) {
    overlay_.showRunning("Polish");
    QQuickView* view = shownView();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->status(), QQuickView::Ready);
    EXPECT_TRUE(view->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(view->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(view->geometry(), QRect(645, 38, 150, 42));
    EXPECT_EQ(text("transformOverlayTitle"), "Polish");
    EXPECT_TRUE(visible("transformOverlayRunning"));
    testing::saveViewPicture(*view, "transform-overlay-running.png");

    overlay_.showResult(true, "Done \u2014 see changes");
    ASSERT_TRUE(processEventsUntil([&] { return !visible("transformOverlayRunning"); }));
    ASSERT_TRUE(processEventsUntil([&] { return view->geometry().width() == 194; }));
    EXPECT_EQ(view_, view) << "the same window, resized";
    EXPECT_EQ(text("transformOverlayMessage"), QString::fromUtf8("Done \u2014 see changes"));
    EXPECT_EQ(findItem(view->rootObject(), "transformOverlayIcon")->property("name").toString(),
              "checkmark.circle.fill");
    testing::saveViewPicture(*view, "transform-overlay-done.png");

    overlay_.showResult(false, "Select text first");
    processEventsUntil([&] { return view->geometry().width() == 187; });
    EXPECT_EQ(findItem(view->rootObject(), "transformOverlayIcon")->property("name").toString(),
              "exclamationmark.triangle.fill");
    testing::saveViewPicture(*view, "transform-overlay-failed.png");

    // A long message is cut to one line inside the widest capsule.
    overlay_.showResult(false, "The language model could not finish in time because the computer was busy");
    processEventsUntil([&] { return view->geometry().width() == 360; });
    EXPECT_EQ(findItem(view->rootObject(), "transformOverlayMessage")->property("lineCount").toInt(), 1);
    testing::saveViewPicture(*view, "transform-overlay-long-message.png");

    main_.advance(1.9);
    EXPECT_FALSE(view->isVisible());
}

// Where to get the missing model is read whole: the line is not cut short in the capsule.
TEST_F(TransformOverlayViewTest, TheMissingModelMessagesAreReadWhole) {
    using Reason = LanguageModelUnavailableReason;
    for (Reason reason :
         {Reason::DeviceNotEligible, Reason::AppleIntelligenceNotEnabled, Reason::ModelNotReady}) {
        const std::string message =
            TransformHotkeyDispatcher::friendly(SmartCleanupError::unavailable(reason));
        SCOPED_TRACE(message);
        overlay_.showResult(false, message);
        QQuickView* view = shownView();
        ASSERT_TRUE(view);
        const auto width = static_cast<int>(TransformLoadingOverlay::width(overlay_.state()));
        ASSERT_TRUE(processEventsUntil([&] { return view->geometry().width() == width; }));
        EXPECT_EQ(text("transformOverlayMessage"), QString::fromStdString(message));
        EXPECT_FALSE(findItem(view->rootObject(), "transformOverlayMessage")->property("truncated").toBool());
        if (reason == Reason::DeviceNotEligible)
            testing::saveViewPicture(*view, "transform-overlay-no-model.png");
    }
}

} // namespace
} // namespace talvora
