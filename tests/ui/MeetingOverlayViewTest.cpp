#include "overlays/MeetingOverlayManager.h"

#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeScreens.h"
#include "ui/overlays/MeetingOverlayQuickPanel.h"
#include "ui/overlays/MeetingOverlayViewModel.h"
#include "ui/overlays/OverlayQmlTypes.h"

#include "support/qt/QtTestSupport.h"
#include "support/qt/ViewPictures.h"
#include "ui/support/ScreenReader.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QToolTip>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::processEventsUntil;

// The meeting panel as the application shows it: the real manager with the Qt Quick panel on a fake
// 1440 × 900 display, with virtual time for the manager's timers.
class MeetingOverlayViewTest : public ::testing::Test {
protected:
    MeetingOverlayViewTest() {
        screens_.list = {FakeScreens::make(1, 0, 0, 1440, 900, 30, 60, true)};
        manager_ = std::make_unique<MeetingOverlayManager>(MeetingOverlayManager::Services{
            main_, defaults_, screens_, [this]() -> std::unique_ptr<MeetingOverlayPanel> {
                auto panel = std::make_unique<MeetingOverlayQuickPanel>();
                panel_ = panel.get();
                view_ = panel->view();
                return panel;
            }});
    }
    ~MeetingOverlayViewTest() override {
        manager_.reset();
        releaseClosedWindows();
    }

    void releaseClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Qt's warnings, less the offscreen platform's notes on what it cannot do, and the note Qt's
    // threaded renderer on the test display writes when a second window (the scope menu) first draws
    // beside the panel.
    std::vector<std::string> warnings() {
        std::vector<std::string> all = warnings_.take();
        std::erase_if(all, [](const std::string& w) {
            return w.starts_with("This plugin does not support") ||
                   (w.starts_with(
                        "QObject: Cannot create children for a parent that is in a different thread.") &&
                    w.find("QSGRenderThread") != std::string::npos);
        });
        return all;
    }

    // Shows the prompt and waits until its window is on screen.
    void showPrompt(const std::string& source, const std::string& app, std::optional<std::string> bundle,
                    SystemAudioScope scope = SystemAudioScope::meetingAppsOnly) {
        manager_->showMeetingPrompt(
            source, app, bundle, scope,
            [this](SystemAudioScope chosen) {
                starts_.push_back(chosen);
                return acceptStart_;
            },
            [this](const std::string& id) { mutes_.push_back(id); }, [this] { ++dismissals_; });
        main_.runPending();
        ASSERT_TRUE(view_);
        ASSERT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
    }
    void showIndicator(double elapsed) {
        manager_->showRecordingIndicator([elapsed] { return elapsed; }, [this] { ++stops_; },
                                         [this] { ++cancels_; });
        main_.runPending();
        ASSERT_TRUE(view_);
        ASSERT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
    }

    QQuickItem* item(const char* objectName, QQuickView* in = nullptr) const {
        QQuickView* view = in ? in : view_.data();
        return view ? testing::findNamedItem(view->rootObject(), QString::fromLatin1(objectName)) : nullptr;
    }
    QString textOf(const char* objectName, QQuickView* in = nullptr) const {
        QQuickItem* found = item(objectName, in);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    // Presses and releases the left button on the middle of an item, as a user would.
    void click(const char* objectName, QQuickView* in = nullptr) {
        QQuickView* view = in ? in : view_.data();
        QQuickItem* target = item(objectName, view);
        ASSERT_NE(target, nullptr) << objectName;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        mouse(view, QEvent::MouseButtonPress, centre, Qt::LeftButton);
        mouse(view, QEvent::MouseButtonRelease, centre, Qt::NoButton);
    }
    static void mouse(QQuickView* view, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &event);
    }
    void settle() {
        bool done = false;
        QMetaObject::invokeMethod(
            qApp, [&] { done = true; }, Qt::QueuedConnection);
        processEventsUntil([&] { return done; });
    }
    // Lets the panel's move and fade animations finish.
    void waitForAnimations() {
        processEventsUntil(
            [&] { return view_ && view_->opacity() == 1 && view_->geometry() == toQRect(panel_->frame()); },
            std::chrono::seconds(3));
    }

    testing::QtWarnings warnings_;
    ManualScheduler main_;
    SettingsStore defaults_;
    FakeScreens screens_;
    std::unique_ptr<MeetingOverlayManager> manager_;
    MeetingOverlayQuickPanel* panel_ = nullptr; // valid while the manager shows the panel
    QPointer<QQuickView> view_;
    bool acceptStart_ = true;
    std::vector<SystemAudioScope> starts_;
    std::vector<std::string> mutes_;
    int dismissals_ = 0, stops_ = 0, cancels_ = 0;
};

TEST_F(MeetingOverlayViewTest, PromptShowsItsTextsAndScopeMenu) {
    showPrompt("Google Meet", "Firefox", "org.mozilla.firefox");
    for (const auto& e : view_->errors()) ADD_FAILURE() << e.toString().toStdString();
    ASSERT_EQ(view_->status(), QQuickView::Ready);
    EXPECT_TRUE(view_->errors().isEmpty());
    const Qt::WindowFlags flags = view_->flags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowTransparentForInput));
    waitForAnimations();
    // As wide as the title needs, centred, 26 above the dock.
    EXPECT_EQ(view_->geometry(), QRect(490, 840 - 26 - 64, 460, 64));

    EXPECT_EQ(textOf("promptTitle"), "Record this meeting");
    EXPECT_EQ(textOf("promptSubtitle"), "Google Meet · Firefox");
    EXPECT_TRUE(item("waveformCircle")->isVisible()) << "no icon for an application that is not installed";
    EXPECT_EQ(item("startButton")->property("toolTip").toString(),
              "Capture only the meeting app or browser carrying the call.");
    EXPECT_EQ(item("dismissButton")->property("toolTip").toString(), "Dismiss");
    EXPECT_FALSE(item("meetingIndicator")->isVisible());
    testing::saveViewPicture(*view_, "meeting-prompt.png");

    click("scopeMenuButton");
    QQuickView* menu = panel_->menuView();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return menu->isExposed(); }));
    EXPECT_EQ(textOf("scopeEntry0", menu), "✓ Meeting app audio only");
    EXPECT_EQ(textOf("scopeEntry1", menu), "    All system audio");
    EXPECT_EQ(textOf("scopeDescription1", menu),
              "Capture everything the computer plays while recording (except Talvora itself).");
    EXPECT_EQ(textOf("muteEntry", menu), "Don't ask for Firefox again");
    testing::saveViewPicture(*menu, "meeting-prompt-scope-menu.png");

    // The chevron again closes the menu.
    click("scopeMenuButton");
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// The title and the line under it are whole, whatever the names: the shortest, a common one and one as
// long as the panel may grow for.
TEST_F(MeetingOverlayViewTest, ThePromptsTextsAreNeverCut) {
    struct Case {
        const char* source;
        const char* app;
        const char* picture;
    };
    for (const auto& c : {Case{"Zoom", "", "meeting-prompt-short.png"},
                          Case{"Zoom", "Zoom Workplace", "meeting-prompt-app.png"},
                          Case{"Microsoft Teams", "Microsoft Teams (work)", "meeting-prompt-long.png"}}) {
        SCOPED_TRACE(c.picture);
        showPrompt(c.source, c.app, std::nullopt);
        waitForAnimations();
        EXPECT_EQ(textOf("promptTitle"), "Record this meeting");
        EXPECT_FALSE(item("promptTitle")->property("truncated").toBool());
        EXPECT_FALSE(item("promptSubtitle")->property("truncated").toBool())
            << textOf("promptSubtitle").toStdString();
        testing::saveViewPicture(*view_, c.picture);
        manager_->dismiss();
        main_.runPending();
    }
}

TEST_F(MeetingOverlayViewTest, PromptAnsweredWithRealClicks) {
    // Start with the default scope: the caller takes over the panel.
    showPrompt("Zoom", "Zoom Workplace", "us.zoom.xos", SystemAudioScope::allSystemAudio);
    click("startButton");
    EXPECT_EQ(starts_, std::vector<SystemAudioScope>{SystemAudioScope::allSystemAudio});
    main_.runPending();
    EXPECT_TRUE(manager_->isShowing());
    manager_->dismiss();
    main_.runPending();

    // Another scope from the menu.
    showPrompt("Zoom", "Zoom Workplace", "us.zoom.xos");
    click("scopeMenuButton");
    ASSERT_NE(panel_->menuView(), nullptr);
    click("scopeEntry1", panel_->menuView());
    EXPECT_EQ(starts_.back(), SystemAudioScope::allSystemAudio);
    EXPECT_FALSE(panel_->menuView()->isVisible());
    manager_->dismiss();
    main_.runPending();

    // Mute: the application is no longer asked about; the panel goes, then the prompt reports it.
    showPrompt("Zoom", "Zoom Workplace", "us.zoom.xos");
    click("scopeMenuButton");
    click("muteEntry", panel_->menuView());
    EXPECT_EQ(mutes_, std::vector<std::string>{"us.zoom.xos"});
    EXPECT_EQ(dismissals_, 0);
    main_.runPending();
    EXPECT_FALSE(manager_->isShowing());
    EXPECT_EQ(dismissals_, 1);

    // Close.
    showPrompt("Zoom", "Zoom Workplace", "us.zoom.xos");
    click("dismissButton");
    main_.runPending();
    EXPECT_FALSE(manager_->isShowing());
    EXPECT_EQ(dismissals_, 2);
    EXPECT_EQ(starts_.size(), 2u);
    releaseClosedWindows();
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(MeetingOverlayViewTest, IndicatorShowsTimeRevealsDiscardOnHoverAndFinishes) {
    showIndicator(754.6);
    waitForAnimations();
    EXPECT_EQ(view_->geometry(), QRect(720 - 102, 840 - 26 - 36, 204, 36));
    EXPECT_EQ(textOf("elapsedText"), "12:34");
    EXPECT_FALSE(item("meetingPrompt")->isVisible());
    // Collapsed: the discard button is invisible and takes no clicks; finish does.
    QQuickItem* discard = item("discardButton");
    EXPECT_FALSE(discard->isEnabled());
    testing::saveViewPicture(*view_, "meeting-indicator.png");
    click("discardButton");
    main_.runPending();
    EXPECT_EQ(cancels_, 0);

    mouse(view_, QEvent::MouseMove, QPointF(100, 18), Qt::NoButton);
    settle();
    EXPECT_TRUE(manager_->state().expanded);
    processEventsUntil([&] { return discard->opacity() == 1; }, std::chrono::seconds(2));
    testing::saveViewPicture(*view_, "meeting-indicator-expanded.png");

    click("finishButton");
    EXPECT_EQ(stops_, 1);
    EXPECT_FALSE(item("indicatorButtons")->isVisible());
    testing::saveViewPicture(*view_, "meeting-indicator-stopping.png");
    main_.runPending();
    EXPECT_FALSE(manager_->isShowing());
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(MeetingOverlayViewTest, DiscardWhenExpanded) {
    showIndicator(3);
    mouse(view_, QEvent::MouseMove, QPointF(100, 18), Qt::NoButton);
    settle();
    ASSERT_TRUE(manager_->state().expanded);
    click("discardButton");
    main_.runPending();
    EXPECT_EQ(cancels_, 1);
    EXPECT_EQ(stops_, 0);
    EXPECT_FALSE(manager_->isShowing());
}

// The pointer rests on a button until its tool tip shows, then clicks it: the tool tip, in a window of
// its own beside the button, never takes that click.
TEST_F(MeetingOverlayViewTest, ButtonsTakeTheClickAfterThePointerRestedOnThem) {
    const auto restOn = [&](const char* name) {
        QQuickItem* button = item(name);
        ASSERT_NE(button, nullptr) << name;
        mouse(view_, QEvent::MouseMove,
              button->mapToScene(QPointF(button->width() / 2, button->height() / 2)), Qt::NoButton);
        ASSERT_TRUE(processEventsUntil([] { return QToolTip::isVisible(); }, std::chrono::seconds(3)))
            << name << ": no tool tip";
        EXPECT_EQ(QToolTip::text(), button->property("toolTip").toString());
        const QRect onScreen = QRectF(button->mapToGlobal(QPointF(0, 0)), button->size()).toAlignedRect();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->windowType() == Qt::ToolTip && window->isVisible()) {
                EXPECT_FALSE(window->geometry().intersects(onScreen)) << name << " is under its tool tip";
            }
        }
    };

    showPrompt("Zoom", "Zoom Workplace", "us.zoom.xos", SystemAudioScope::allSystemAudio);
    waitForAnimations();
    restOn("startButton");
    click("startButton");
    EXPECT_EQ(starts_, std::vector<SystemAudioScope>{SystemAudioScope::allSystemAudio});
    manager_->dismiss();
    main_.runPending();

    showIndicator(5);
    waitForAnimations();
    restOn("finishButton");
    click("finishButton");
    EXPECT_EQ(stops_, 1);
    QToolTip::hideText();
}

// The prompt and the indicator are read out and worked as the other windows are: their texts, and each
// control a button by its visible label (or its tool tip where it shows a symbol).
TEST_F(MeetingOverlayViewTest, ScreenReadersHearThePromptAndTheIndicatorByName) {
    testing::ScreenReader reader;
    struct Expected {
        const char* objectName;
        QAccessible::Role role;
        const char* name;
    };
    const auto expectHeard = [&](const std::vector<Expected>& controls) {
        for (const auto& c : controls) {
            const auto heard = testing::ScreenReader::hear(item(c.objectName));
            EXPECT_EQ(heard.role, c.role) << c.objectName;
            EXPECT_EQ(heard.name, c.name) << c.objectName;
        }
    };
    showPrompt("Zoom", "Zoom Workplace", "us.zoom.xos");
    expectHeard({{"promptTitle", QAccessible::StaticText, "Record this meeting"},
                 {"promptSubtitle", QAccessible::StaticText, "Zoom · Zoom Workplace"},
                 {"startButton", QAccessible::Button, "Start recording"},
                 {"scopeMenuButton", QAccessible::Button, "Choose what audio to capture"},
                 {"dismissButton", QAccessible::Button, "Dismiss"}});
    QAccessibleInterface* start = QAccessible::queryAccessibleInterface(item("startButton"));
    ASSERT_TRUE(start && start->actionInterface());
    start->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(starts_.size(), 1u);
    manager_->dismiss();
    main_.runPending();

    showIndicator(65);
    expectHeard(
        {{"elapsedText", QAccessible::StaticText, "01:05"}, {"finishButton", QAccessible::Button, "Finish"}});
    QAccessibleInterface* finish = QAccessible::queryAccessibleInterface(item("finishButton"));
    ASSERT_TRUE(finish && finish->actionInterface());
    finish->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(stops_, 1);
}

TEST_F(MeetingOverlayViewTest, DraggingTheTimeMovesAndKeepsTheIndicator) {
    showIndicator(5);
    waitForAnimations();
    const QRect start = view_->geometry();
    QQuickItem* handle = item("dragHandle");
    ASSERT_NE(handle, nullptr);
    const QPointF from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2));
    mouse(view_, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Under 4 pixels: no drag yet.
    mouse(view_, QEvent::MouseMove, from + QPointF(2, 2), Qt::LeftButton);
    EXPECT_EQ(view_->geometry(), start);
    // The window follows, so the pointer stays over the same point of it.
    mouse(view_, QEvent::MouseMove, from + QPointF(-300, -200), Qt::LeftButton);
    EXPECT_EQ(view_->geometry().topLeft(), start.topLeft() + QPoint(-300, -200));
    mouse(view_, QEvent::MouseButtonRelease, from, Qt::NoButton);
    EXPECT_EQ(defaults_.doubleValue(MeetingOverlayManager::kOriginXKey), start.x() - 300);
    EXPECT_EQ(defaults_.doubleValue(MeetingOverlayManager::kOriginYKey), start.y() - 200);
}

} // namespace
} // namespace talvora
