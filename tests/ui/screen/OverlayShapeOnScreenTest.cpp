// The overlays on a real X server without a compositing manager: what the screen shows around their
// rounded outlines, and the clip going away while a compositing manager runs. Runs alone: it paints
// the desktop's background and takes the compositing-manager selection of the shared test display.
#include "foundation/SettingsStore.h"
#include "overlays/NotchIslandManager.h"
#include "overlays/NotchIslandVariant.h"
#include "overlays/OverlayStyle.h"
#include "overlays/RecordingOverlayManager.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/X11DesktopCompositing.h"
#include "platform/linux/X11GlobalPointer.h"
#include "ui/overlays/CopyPromptQuickPanel.h"
#include "ui/overlays/CopyPromptViewModel.h"
#include "ui/overlays/IslandQuickPanel.h"
#include "ui/overlays/IslandViewModel.h"
#include "ui/overlays/PillQuickPanel.h"
#include "ui/overlays/TransformOverlayQuickPanel.h"

#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>

#include "platform/linux/X11Headers.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::findNamedItem;
using testing::onX11Display;
using testing::processEventsUntil;

// The desktop's background while the test runs: a colour no overlay draws.
const QColor kDesktop(46, 139, 87);

bool isDesktop(QColor c) {
    return std::abs(c.red() - kDesktop.red()) < 8 && std::abs(c.green() - kDesktop.green()) < 8 &&
           std::abs(c.blue() - kDesktop.blue()) < 8;
}
// The overlays' dark bodies.
bool isDark(QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; }

// An item's rectangle on the screen, in whole pixels.
QRect onScreen(QQuickItem* item) {
    const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
    return QRectF(topLeft, item->size()).toAlignedRect();
}

class OverlayShapeOnScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onX11Display()) GTEST_SKIP() << "needs the test desktop's X display (run through ./test.sh)";
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        root_ = DefaultRootWindow(display_);
        selection_ = XInternAtom(display_, "_NET_WM_CM_S0", x11::kFalse);
        if (XGetSelectionOwner(display_, selection_) != x11::kNone)
            GTEST_SKIP() << "a compositing manager runs on the test display";
        XSetWindowBackground(display_, root_,
                             (kDesktop.red() << 16) | (kDesktop.green() << 8) | kDesktop.blue());
        XClearWindow(display_, root_);
        XSync(display_, x11::kFalse);
        compositing_ = std::make_unique<X11DesktopCompositing>();
        ASSERT_TRUE(compositing_->isWatching());
        ASSERT_FALSE(compositing_->isCompositing());
    }
    void TearDown() override {
        releaseCompositorSelection();
        if (display_) XCloseDisplay(display_);
    }

    // Plays a compositing manager starting: owns the selection on a window of the test's own.
    void takeCompositorSelection() {
        ownerWindow_ = XCreateSimpleWindow(display_, root_, 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, selection_, ownerWindow_, CurrentTime);
        XSync(display_, x11::kFalse);
    }
    void releaseCompositorSelection() {
        if (!ownerWindow_) return;
        XSetSelectionOwner(display_, selection_, x11::kNone, CurrentTime);
        XDestroyWindow(display_, ownerWindow_);
        ownerWindow_ = 0;
        XSync(display_, x11::kFalse);
    }

    // What the screen shows in `area`, read from the root window.
    QImage screenshot(const QRect& area) {
        XSync(display_, x11::kFalse);
        XImage* image = XGetImage(display_, root_, area.x(), area.y(), static_cast<unsigned>(area.width()),
                                  static_cast<unsigned>(area.height()), AllPlanes, ZPixmap);
        if (!image) return {};
        QImage out(area.size(), QImage::Format_RGB32);
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                out.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y)) | 0xff000000u);
        XDestroyImage(image);
        return out;
    }
    static void save(const QImage& image, const std::string& name) {
        const char* folder = std::getenv("TALVORA_TEST_OUTPUT");
        if (!folder || image.isNull()) return;
        QDir().mkpath(QString::fromUtf8(folder));
        image.save(QString::fromUtf8(folder) + QLatin1Char('/') + QString::fromStdString(name) + ".png");
    }

    // The rectangles of the window's bounding shape as the X server holds it.
    std::vector<QRect> serverShape(QWindow* window) {
        const XserverRegion region =
            XFixesCreateRegionFromWindow(display_, static_cast<Window>(window->winId()), ShapeBounding);
        int count = 0;
        XRectangle bounds;
        XRectangle* rects = XFixesFetchRegionAndBounds(display_, region, &count, &bounds);
        std::vector<QRect> out;
        for (int i = 0; i < count; ++i)
            out.emplace_back(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        if (rects) XFree(rects);
        XFixesDestroyRegion(display_, region);
        return out;
    }

    // Waits until the screen inside `body` is dark at every `in` point and shows the desktop at every
    // `out` point (screen coordinates), then saves what it shows around `body`.
    ::testing::AssertionResult showsOutline(const QRect& body, const std::vector<QPoint>& in,
                                            const std::vector<QPoint>& out, const std::string& name) {
        const QRect area = body.adjusted(-12, -12, 12, 12).intersected(QRect(0, 0, 4096, 4096));
        QImage shot;
        auto matches = [&] {
            shot = screenshot(area);
            if (shot.isNull()) return false;
            for (QPoint p : in)
                if (!isDark(shot.pixelColor(p - area.topLeft()))) return false;
            for (QPoint p : out)
                if (!isDesktop(shot.pixelColor(p - area.topLeft()))) return false;
            return true;
        };
        const bool ok = processEventsUntil(matches, std::chrono::seconds(5));
        save(shot, name);
        if (ok) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure();
        for (QPoint p : in)
            failure << "\n  (" << p.x() << "," << p.y()
                    << ") inside: " << shot.pixelColor(p - area.topLeft()).name().toStdString();
        for (QPoint p : out)
            failure << "\n  (" << p.x() << "," << p.y()
                    << ") outside: " << shot.pixelColor(p - area.topLeft()).name().toStdString();
        return failure;
    }

    // Points just outside the rounded corners of `r` and well inside it.
    static std::vector<QPoint> cornerPoints(const QRect& r, int inset) {
        return {r.topLeft() + QPoint(inset, inset), r.topRight() + QPoint(-inset, inset),
                r.bottomLeft() + QPoint(inset, -inset), r.bottomRight() + QPoint(-inset, -inset)};
    }

    Display* display_ = nullptr;
    Window root_ = 0;
    Atom selection_ = 0;
    Window ownerWindow_ = 0;
    std::unique_ptr<X11DesktopCompositing> compositing_;
};

// The pill as the application wires it, on the test display.
struct PillOnScreen {
    explicit PillOnScreen(const DesktopCompositing& compositing, bool livePreview = false) {
        defaults.set(RecordingOverlayManager::livePreviewStorageKey, livePreview);
        manager = std::make_unique<RecordingOverlayManager>(RecordingOverlayManager::Services{
            main, defaults, screens, pointer, [this, &compositing]() -> std::unique_ptr<PillPanel> {
                auto made = std::make_unique<PillQuickPanel>(&compositing);
                panel = made.get();
                return made;
            }});
    }
    ~PillOnScreen() {
        manager->dismiss();
        processEventsUntil([&] { return !manager->isShowing(); }, std::chrono::seconds(2));
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QtScheduler main;
    SettingsStore defaults;
    QtScreens screens;
    X11GlobalPointer pointer;
    PillQuickPanel* panel = nullptr;
    std::unique_ptr<RecordingOverlayManager> manager;
};

TEST_F(OverlayShapeOnScreenTest, PillShowsTheDesktopAroundItsCapsuleUntilACompositorRuns) {
    PillOnScreen pill(*compositing_);
    PillQuickPanel*& panel = pill.panel;
    pill.manager->showRecording(RecordingTriggerMode::Toggle, false);
    ASSERT_TRUE(processEventsUntil([&] {
        return panel && panel->view() && panel->view()->isExposed() && !panel->isAnimatingFrame() &&
               findNamedItem(panel->view()->rootObject(), QLatin1String("capsule"));
    }));
    QQuickView* view = panel->view();
    QQuickItem* capsule = findNamedItem(view->rootObject(), QLatin1String("capsule"));
    ASSERT_TRUE(processEventsUntil([&] { return std::abs(capsule->width() - 88) < 0.5; }));
    const QRect body = onScreen(capsule);
    // Inside the rounded ends, clear of the content drawn in the middle.
    auto ends = [](const QRect& r) {
        return std::vector<QPoint>{{r.left() + 4, r.center().y()}, {r.right() - 4, r.center().y()}};
    };
    const std::vector<QPoint> middle = ends(body);
    EXPECT_TRUE(showsOutline(body, middle, cornerPoints(body, 1), "pill-no-compositor"));
    EXPECT_TRUE(processEventsUntil([&] { return serverShape(view).size() > 4; })); // rows of the rounded ends

    // The pointer over the pill widens it to its controls: the clip takes them in, and the widened
    // window's corners still show the desktop.
    XWarpPointer(display_, x11::kNone, root_, 0, 0, 0, 0, body.center().x(), body.center().y());
    XSync(display_, x11::kFalse);
    QQuickItem* discard = findNamedItem(view->rootObject(), QLatin1String("discardButton"));
    ASSERT_NE(discard, nullptr);
    ASSERT_TRUE(processEventsUntil([&] {
        return view->width() > capsule->width() + 40 && !panel->isAnimatingFrame() && discard->opacity() == 1;
    }));
    const QRect window = view->geometry();
    const QRect button = onScreen(discard);
    std::vector<QPoint> shown = ends(onScreen(capsule));
    shown.push_back(button.center() + QPoint(-6, 0));
    EXPECT_TRUE(showsOutline(window, shown,
                             {window.topLeft(), window.bottomLeft(), button.topLeft() + QPoint(1, 1)},
                             "pill-hovered-no-compositor"));
    XWarpPointer(display_, x11::kNone, root_, 0, 0, 0, 0, 5, 5);
    XSync(display_, x11::kFalse);

    // A compositing manager starts: the window loses its clip; it goes: the clip comes back.
    // (The server is asked each time: Qt sends its requests when its event loop next turns.)
    const std::vector<QRect> whole = {QRect(QPoint(0, 0), view->size())};
    takeCompositorSelection();
    EXPECT_TRUE(
        processEventsUntil([&] { return compositing_->isCompositing() && serverShape(view) == whole; }));
    EXPECT_TRUE(view->mask().isEmpty());

    releaseCompositorSelection();
    EXPECT_TRUE(
        processEventsUntil([&] { return !compositing_->isCompositing() && serverShape(view).size() > 4; }));
    EXPECT_FALSE(view->mask().isEmpty());
}

// The pill takes clicks once it records, at the size it had then; hovered, it widens to its buttons, and
// a click on the finish button (at the far end, outside the size it had) finishes the dictation.
TEST_F(OverlayShapeOnScreenTest, AClickOnTheWidenedPillsFinishButtonFinishesTheDictation) {
    PillOnScreen pill(*compositing_);
    int finished = 0;
    pill.manager->onStopButtonPressed = [&] { ++finished; };
    pill.manager->showInitializing(RecordingTriggerMode::Toggle, false);
    ASSERT_TRUE(processEventsUntil([&] {
        return pill.panel && pill.panel->view() && pill.panel->view()->isExposed() &&
               !pill.panel->isAnimatingFrame();
    }));
    QQuickView* view = pill.panel->view();
    const int initializing = view->width();
    pill.manager->showRecording(RecordingTriggerMode::Toggle, false);
    // The recording pill, wider than the initializing one, done growing.
    ASSERT_TRUE(
        processEventsUntil([&] { return view->width() > initializing && !pill.panel->isAnimatingFrame(); }));
    const QRect recording = view->geometry();
    XWarpPointer(display_, x11::kNone, root_, 0, 0, 0, 0, recording.center().x(), recording.center().y());
    XSync(display_, x11::kFalse);
    QQuickItem* finish = findNamedItem(view->rootObject(), QLatin1String("finishButton"));
    ASSERT_NE(finish, nullptr);
    ASSERT_TRUE(processEventsUntil([&] {
        return view->width() > recording.width() + 40 && !pill.panel->isAnimatingFrame() &&
               finish->opacity() == 1 && finish->isVisible();
    }));
    const QPoint target = onScreen(finish).center();
    ASSERT_GT(target.x(), recording.right()) << "the button lies where the narrower pill ended";
    XTestFakeMotionEvent(display_, -1, target.x(), target.y(), CurrentTime);
    XTestFakeButtonEvent(display_, 1, x11::kTrue, CurrentTime);
    XTestFakeButtonEvent(display_, 1, x11::kFalse, CurrentTime);
    XSync(display_, x11::kFalse);
    EXPECT_TRUE(processEventsUntil([&] { return finished > 0; }, std::chrono::seconds(5)))
        << "the click did not reach the pill; window " << view->width() << "x" << view->height();
    EXPECT_EQ(finished, 1);
    XWarpPointer(display_, x11::kNone, root_, 0, 0, 0, 0, 5, 5);
    XSync(display_, x11::kFalse);
}

TEST_F(OverlayShapeOnScreenTest, PillShowsTheDesktopAroundItsLiveTranscript) {
    PillOnScreen pill(*compositing_, true);
    pill.manager->showRecording(RecordingTriggerMode::Toggle, false);
    pill.manager->updatePartialTranscript("so this is what the pill hears");
    QQuickItem* transcript = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        QQuickView* view = pill.panel ? pill.panel->view() : nullptr;
        transcript = view ? findNamedItem(view->rootObject(), QLatin1String("liveTranscriptPanel")) : nullptr;
        return transcript && transcript->isVisible() && view->isExposed() && !pill.panel->isAnimatingFrame();
    }));
    QQuickItem* capsule = findNamedItem(pill.panel->view()->rootObject(), QLatin1String("capsule"));
    ASSERT_TRUE(processEventsUntil([&] { return std::abs(capsule->width() - 88) < 0.5; }));
    const QRect panel = onScreen(transcript), body = onScreen(capsule);
    std::vector<QPoint> outside = cornerPoints(panel, 0);
    for (QPoint p : cornerPoints(body, 1)) outside.push_back(p);
    // The gap between the transcript and the capsule.
    outside.emplace_back(body.center().x(),
                         panel.bottom() < body.top() ? panel.bottom() + 3 : panel.top() - 3);
    EXPECT_TRUE(showsOutline(
        pill.panel->view()->geometry(),
        {QPoint(panel.left() + 5, panel.center().y()), QPoint(body.left() + 4, body.center().y())}, outside,
        "pill-transcript-no-compositor"));
}

// The notch island as the application wires it, on the test display, in the given variant.
struct IslandOnScreen {
    IslandOnScreen(const DesktopCompositing& compositing, const std::string& variant) {
        defaults.set(kOverlayStyleStorageKey, "notch");
        defaults.set(kNotchStyleStorageKey, variant);
        manager = std::make_unique<NotchIslandManager>(NotchIslandManager::Services{
            main, defaults, screens, pointer, nullptr,
            [this, &compositing]() -> std::unique_ptr<IslandPanel> {
                auto made = std::make_unique<IslandQuickPanel>(main, pasteboard, &compositing);
                panel = made.get();
                return made;
            },
            &IslandViewModel::errorTextWidth});
    }
    ~IslandOnScreen() {
        manager->teardown();
        processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The island's body once shown and settled at the size the model asks.
    QQuickItem* settledBody() {
        QQuickItem* island = nullptr;
        const bool shown = processEventsUntil([&] {
            island = panel && panel->view() && panel->view()->isExposed()
                         ? findNamedItem(panel->view()->rootObject(), QLatin1String("island"))
                         : nullptr;
            return island &&
                   std::abs(island->width() - panel->model()->property("islandWidth").toDouble()) < 0.5 &&
                   std::abs(island->height() - panel->model()->property("islandHeight").toDouble()) < 0.5;
        });
        return shown ? island : nullptr;
    }

    QtScheduler main;
    SettingsStore defaults;
    QtScreens screens;
    X11GlobalPointer pointer;
    FakePasteboard pasteboard;
    IslandQuickPanel* panel = nullptr;
    std::unique_ptr<NotchIslandManager> manager;
};

TEST_F(OverlayShapeOnScreenTest, IslandShowsTheDesktopAroundItsRoundedBody) {
    IslandOnScreen island(*compositing_, "island");
    island.manager->showDictating([] { return 0.5f; }, true);
    QQuickItem* item = island.settledBody();
    ASSERT_NE(item, nullptr);
    QQuickView* view = island.panel->view();
    const QRect body = onScreen(item);
    EXPECT_TRUE(showsOutline(body, {body.center(), QPoint(body.left() + 12, body.center().y())},
                             cornerPoints(body, 0), "island-no-compositor"));

    takeCompositorSelection();
    EXPECT_TRUE(processEventsUntil([&] { return view->mask().isEmpty(); }));
    releaseCompositorSelection();
    EXPECT_TRUE(processEventsUntil([&] { return !view->mask().isEmpty(); }));
    EXPECT_TRUE(showsOutline(body, {body.center()}, cornerPoints(body, 0), "island-compositor-gone"));
}

// Without a camera housing the dropdown pill is a capsule below the top band, as setup pictures it: the
// band above it and the corners beside its rounded ends show the desktop, not a black slab from the
// top edge.
TEST_F(OverlayShapeOnScreenTest, DropdownPillIsACapsuleBelowTheTopEdge) {
    IslandOnScreen island(*compositing_, "dropdownPill");
    island.manager->showDictating([] { return 0.5f; }, true);
    QQuickItem* item = island.settledBody();
    ASSERT_NE(item, nullptr);
    const QRect body = onScreen(item);
    const int band = static_cast<int>(island.panel->model()->property("topInset").toDouble());
    ASSERT_GE(band, 24);
    const QRect capsule = body.adjusted(0, band, 0, 0);
    ASSERT_NEAR(capsule.height(), 34, 1);
    const std::vector<QPoint> inside = {{capsule.left() + 6, capsule.center().y()},
                                        {capsule.right() - 6, capsule.center().y()}};
    std::vector<QPoint> outside = cornerPoints(capsule, 1);
    for (int x : {body.left() + 2, body.center().x(), body.right() - 2})
        for (int y : {body.top() + 2, capsule.top() - 3}) outside.emplace_back(x, y);
    EXPECT_TRUE(showsOutline(body, inside, outside, "dropdown-pill-no-compositor"));
}

// The minimalist band at rest leaves nothing at the top centre of a display without a camera housing.
TEST_F(OverlayShapeOnScreenTest, MinimalistBandLeavesTheTopEdgeAtRest) {
    IslandOnScreen island(*compositing_, "minimalist");
    island.manager->showDictating([] { return 0.5f; }, true);
    QQuickItem* item = island.settledBody();
    ASSERT_NE(item, nullptr);
    const QRect body = onScreen(item);
    EXPECT_TRUE(showsOutline(body, {body.center()}, {}, "minimalist-dictating-no-compositor"));
    island.manager->endDictation();
    EXPECT_TRUE(processEventsUntil([&] { return !island.manager->hasPanel(); }, std::chrono::seconds(3)));
    EXPECT_TRUE(showsOutline(body, {}, {body.center(), body.topLeft() + QPoint(4, 4)}, "minimalist-at-rest"));
}

TEST_F(OverlayShapeOnScreenTest, CopyPromptShowsTheDesktopAroundItsRoundedPanel) {
    CopyPromptQuickPanel panel(compositing_.get());
    CopyPromptContent content;
    content.text = "Hello there";
    panel.setContent(content);
    const double height = panel.fittingHeight();
    panel.setFrame({200, 150, 380, height});
    panel.orderFront();
    QQuickView* view = panel.view();
    ASSERT_TRUE(processEventsUntil([&] { return view->isExposed() && !view->mask().isEmpty(); }));
    const QRect body = view->geometry();
    EXPECT_TRUE(showsOutline(body, {body.topLeft() + QPoint(6, 6), body.bottomRight() + QPoint(-6, -6)},
                             cornerPoints(body, 1), "copy-prompt-no-compositor"));
    panel.close();
}

// The capsule a transform's shortcut reports in: shown on the screen, with the desktop around its ends.
TEST_F(OverlayShapeOnScreenTest, TransformOverlayShowsItsCapsuleWithTheDesktopAroundIt) {
    TransformOverlayQuickPanel panel(compositing_.get());
    panel.setState({TransformOverlayState::Phase::Result, true, "", "Done \u2014 see changes"});
    panel.setFrame({200, 150, 240, 36});
    panel.setAlpha(1);
    panel.orderFront();
    QQuickView* view = panel.view();
    ASSERT_TRUE(processEventsUntil([&] { return view->isExposed(); }));
    const QRect body = view->geometry();
    const std::vector<QPoint> ends = {{body.left() + 6, body.center().y()},
                                      {body.right() - 6, body.center().y()}};
    EXPECT_TRUE(showsOutline(body, ends, cornerPoints(body, 1), "transform-overlay-no-compositor"));
    panel.close();
}

} // namespace
} // namespace talvora
