// The selection assistant on a real desktop: text selected with the keyboard and the mouse in another
// application's field (the Qt text-field helper on a private X server, read through AT-SPI) brings up the
// rewrite bubble beside it.

#include "Selection/SelectionBubbleController.h"
#include "Selection/SelectionMonitor.h"
#include "context/AppContextService.h"
#include "context/LazyAccessibilityPrimer.h"
#include "foundation/SerialQueue.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakePermissionService.h"
#include "platform/fake/FakeScreens.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/LinuxFrontmostApplication.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/TextFieldHelper.h"
#include "platform/linux/X11GlobalEventMonitor.h"
#include "ui/overlays/SelectionBubbleQuickPanel.h"

#include "support/qt/QtTestSupport.h"

#include <QQuickView>
#include <QSGRendererInterface>

#include "platform/linux/X11Headers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace talvora {
namespace {

using testing::PrivateDisplay;
using testing::TextFieldHelper;

// The pointer of the private display.
class DisplayPointer final : public GlobalPointer {
public:
    explicit DisplayPointer(Display* display) : display_(display) {}
    std::optional<ScreenPoint> position() const override {
        ::Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &x, &y,
                           &mask))
            return std::nullopt;
        return ScreenPoint{static_cast<double>(rootX), static_cast<double>(rootY)};
    }
    Connection watch(std::function<void()>, std::function<void()>) override { return {}; }

private:
    Display* display_;
};

// The bubble, noting when the monitor asked for it.
class TimedBubble final : public SelectionBubblePresenting {
public:
    explicit TimedBubble(SelectionBubblePresenting& bubble) : bubble_(bubble) {}
    void show(ScreenPoint anchor, std::function<void()> onOpen) override {
        shownAt = std::chrono::steady_clock::now();
        bubble_.show(anchor, std::move(onOpen));
    }
    void hide() override { bubble_.hide(); }
    bool isShown() const override { return bubble_.isShown(); }
    std::chrono::steady_clock::time_point shownAt;

private:
    SelectionBubblePresenting& bubble_;
};

class NoPanel final : public SelectionPanelPresenting {
public:
    void show(const SelectionContext&, TextTranslating*, SelectionReplacing&, std::optional<std::string>,
              ScreenPoint, std::function<void()>) override {}
    void hide() override {}
    bool isShown() const override { return false; }
};

class NoReplacer final : public SelectionReplacing {
public:
    void replace(std::string, SelectionContext, std::function<void()>,
                 std::function<void(Outcome)>) override {}
};

class SelectionMonitorOnDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = testing::missingDesktop()) GTEST_SKIP() << *missing;
        if (!testing::onX11Display()) GTEST_SKIP() << "the bubble's window needs the test's X display";
        if (!accessibility_.isAvailable())
            GTEST_SKIP() << "AT-SPI is not available: " << accessibility_.unavailableReason();
        std::string whyNot;
        display_ = PrivateDisplay::start(whyNot);
        if (!display_) GTEST_SKIP() << whyNot;
        input_ = XOpenDisplay(display_->name().c_str());
        ASSERT_TRUE(input_);
        pointer_ = std::make_unique<DisplayPointer>(input_);
        frontmost_ = std::make_unique<LinuxFrontmostApplication>(
            std::make_shared<DesktopEntryIndex>(std::vector<std::filesystem::path>{}), display_->name());
        context_ = std::make_unique<AppContextService>(main_, contextQueue_, *frontmost_, accessibility_,
                                                       permissions_, primer_, defaults_);
        // The test's XTEST input stands for the user's.
        events_ = std::make_unique<X11GlobalEventMonitor>(
            main_, X11GlobalEventMonitor::Options{display_->name(), true});
        screens_.list = {FakeScreens::make(1, 0, 0, 1024, 768)};
        // As the application does at start: software drawing, the bubble's view compiled ahead.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        SelectionBubbleQuickPanel::prepare();
        bubble_ = std::make_unique<SelectionBubbleController>(main_, screens_, [this] {
            auto panel = std::make_unique<SelectionBubbleQuickPanel>();
            bubbleWindow_ = panel->view();
            return panel;
        });
        timedBubble_ = std::make_unique<TimedBubble>(*bubble_);
        monitor_ = std::make_unique<SelectionMonitor>(
            SelectionMonitorParts{main_, *events_, *pointer_, *frontmost_, accessibility_, primer_, *context_,
                                  *timedBubble_, panel_, replacer_, nullptr, static_cast<int>(getpid())},
            SelectionMonitor::Options{"test.selection.ax", {}});
    }
    void TearDown() override {
        monitor_.reset();
        bubble_.reset();
        helper_.reset();
        if (input_) XCloseDisplay(input_);
    }

    TextFieldHelper* startHelper(const std::string& text) {
        std::string whyNot;
        helper_ = TextFieldHelper::start({"--text", text, "--caret", "0"}, whyNot, display_->name());
        if (!helper_) {
            ADD_FAILURE() << whyNot;
            return nullptr;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            auto app = accessibility_.applicationElement(helper_->pid());
            if (auto focused = app->focusedElement(); focused && focused->role()) {
                field_ = focused;
                return helper_.get();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the helper's field never appeared through AT-SPI";
        return nullptr;
    }

    void key(KeySym keysym, bool press) {
        XTestFakeKeyEvent(input_, XKeysymToKeycode(input_, keysym), press ? x11::kTrue : x11::kFalse,
                          CurrentTime);
        XSync(input_, x11::kFalse);
    }
    void tap(KeySym keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    void moveTo(double x, double y) {
        XTestFakeMotionEvent(input_, 0, static_cast<int>(x), static_cast<int>(y), CurrentTime);
        XSync(input_, x11::kFalse);
    }
    void button(bool press) {
        XTestFakeButtonEvent(input_, 1, press ? x11::kTrue : x11::kFalse, CurrentTime);
        XSync(input_, x11::kFalse);
    }

    // Runs the application's event loop until the bubble is on screen for `text`. Notes how long after
    // the end of the debounce (0.25 s after `released`) the monitor had read the selection and asked for
    // the bubble, and how long the window then took to appear.
    bool waitForBubble(std::chrono::steady_clock::time_point released, const std::string& text) {
        const bool shown = testing::processEventsUntil(
            [&] {
                return monitor_->context() && monitor_->context()->text == text && bubble_->isShown() &&
                       bubbleWindow_ && bubbleWindow_->isExposed();
            },
            std::chrono::seconds(10));
        if (!shown) return false;
        using Ms = std::chrono::duration<double, std::milli>;
        const double read =
            Ms(timedBubble_->shownAt - released).count() - SelectionMonitor::kDebounceInterval * 1000;
        const double show = Ms(std::chrono::steady_clock::now() - timedBubble_->shownAt).count();
        std::fprintf(stderr,
                     "\"%s\": read %.1f ms after the debounce ended, bubble on screen %.1f ms later\n",
                     text.c_str(), read, show);
        RecordProperty("read_ms_" + std::to_string(++measurements_), static_cast<int>(std::lround(read)));
        RecordProperty("show_ms_" + std::to_string(measurements_), static_cast<int>(std::lround(show)));
        return true;
    }
    int measurements_ = 0;

    QtScheduler main_;
    AtSpiAccessibility accessibility_;
    SettingsStore defaults_;
    FakePermissionService permissions_;
    LazyAccessibilityPrimer primer_{accessibility_};
    SerialQueue contextQueue_{"test.context"};
    FakeScreens screens_;
    NoPanel panel_;
    NoReplacer replacer_;
    std::unique_ptr<PrivateDisplay> display_;
    Display* input_ = nullptr;
    std::unique_ptr<DisplayPointer> pointer_;
    std::unique_ptr<LinuxFrontmostApplication> frontmost_;
    std::unique_ptr<AppContextService> context_;
    std::unique_ptr<X11GlobalEventMonitor> events_;
    std::unique_ptr<SelectionBubbleController> bubble_;
    std::unique_ptr<TimedBubble> timedBubble_;
    QPointer<QQuickView> bubbleWindow_;
    std::unique_ptr<SelectionMonitor> monitor_;
    std::unique_ptr<TextFieldHelper> helper_;
    std::shared_ptr<AccessibilityElement> field_;
};

TEST_F(SelectionMonitorOnDesktopTest, ShiftAndArrowsSelectTextAndTheBubbleAppearsBesideIt) {
    ASSERT_TRUE(startHelper("pick these words"));
    monitor_->start();

    // Shift held over ten right arrows: "pick these"; the last arrow's release ends the selection.
    key(XK_Shift_L, true);
    for (int i = 0; i < 10; ++i) tap(XK_Right);
    const auto released = std::chrono::steady_clock::now();
    key(XK_Shift_L, false);

    ASSERT_TRUE(waitForBubble(released, "pick these")) << "no bubble";
    ASSERT_TRUE(monitor_->context());
    const SelectionContext& c = *monitor_->context();
    EXPECT_EQ(c.text, "pick these");
    EXPECT_EQ(c.pid, helper_->pid());
    EXPECT_EQ(c.bundleID, "talvora_test_text_field_qt");

    // Right of the selection, at its middle height.
    auto bounds = field_->boundsForRange({0, 10});
    ASSERT_TRUE(bounds);
    EXPECT_NEAR(c.anchor.x, bounds->right() + 8, 1);
    EXPECT_NEAR(c.anchor.y, bounds->y + bounds->height / 2, 1);
    const ScreenRect frame = SelectionBubbleController::frameFor(c.anchor, screens_.list);
    EXPECT_EQ(bubbleWindow_->geometry(),
              QRect(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)), 28, 28));

    // A longer selection moves the bubble.
    key(XK_Shift_L, true);
    for (int i = 0; i < 6; ++i) tap(XK_Right);
    const auto extended = std::chrono::steady_clock::now();
    key(XK_Shift_L, false);
    ASSERT_TRUE(waitForBubble(extended, "pick these words"));
}

TEST_F(SelectionMonitorOnDesktopTest, DraggingOverTextSelectsItAndTypingPlainKeysReadsNothing) {
    ASSERT_TRUE(startHelper("drag over these words"));
    monitor_->start();
    auto start = field_->boundsForRange({5, 1}); // "o" of "over"
    auto end = field_->boundsForRange({15, 1});  // after "these"
    ASSERT_TRUE(start && end);

    // Typing plain keys ends no selection.
    tap(XK_End);
    testing::processEventsUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_FALSE(bubble_->isShown());

    moveTo(start->x + 1, start->y + start->height / 2);
    button(true);
    moveTo((start->x + end->x) / 2, start->y + start->height / 2);
    moveTo(end->x, end->y + end->height / 2);
    button(false);

    ASSERT_TRUE(testing::processEventsUntil([&] { return bubble_->isShown(); }, std::chrono::seconds(10)))
        << "no bubble";
    ASSERT_TRUE(monitor_->context());
    // The field still holds the selection the monitor read: the bubble took no focus.
    auto state = helper_->field();
    ASSERT_TRUE(state);
    EXPECT_GE(state->selectionLength, 9);
    EXPECT_EQ(monitor_->context()->text,
              std::string("drag over these words").substr(state->selectionStart, state->selectionLength));

    // A click elsewhere dismisses it.
    moveTo(2, 700);
    button(true);
    button(false);
    EXPECT_TRUE(testing::processEventsUntil([&] { return !bubble_->isShown(); }));
}

} // namespace
} // namespace talvora
