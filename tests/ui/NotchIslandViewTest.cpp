#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "overlays/NotchIslandManager.h"
#include "overlays/OverlayStyle.h"
#include "platform/fake/FakeGlobalPointer.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeScreens.h"
#include "ui/overlays/IslandQuickPanel.h"
#include "ui/overlays/IslandShapeItem.h"
#include "ui/overlays/IslandViewModel.h"
#include "ui/overlays/NotchIndicatorItem.h"
#include "ui/overlays/OverlayFrameClock.h"

#include "support/qt/FrameCounter.h"
#include "support/qt/QtTestSupport.h"
#include "support/qt/ViewPictures.h"
#include "ui/support/ScreenReader.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::processEventsUntil;

// A frame time in 2024, held still so that every picture and check sees a known moment.
constexpr double kStillTime = 7.3e8;
// The desktop's top panel: the island stands in a band this high.
constexpr double kBand = 30;

// The island as the application shows it: the real controller with the Qt Quick panel, on a fake
// 1440 × 900 display without a camera housing (top panel 30) and a fake pointer, with virtual time for
// the controller's delays and the indicators' clock held still.
class NotchIslandViewTest : public ::testing::Test {
protected:
    NotchIslandViewTest() {
        clock().setFixedTime(kStillTime);
        defaults_.set(kOverlayStyleStorageKey, "notch");
        screens_.list = {FakeScreens::make(1, 0, 0, 1440, 900, kBand, 0, true)};
        pointer_.location = ScreenPoint{5, 600};
        manager_ = std::make_unique<NotchIslandManager>(NotchIslandManager::Services{
            main_, defaults_, screens_, pointer_, nullptr,
            [this]() -> std::unique_ptr<IslandPanel> {
                auto panel = std::make_unique<IslandQuickPanel>(main_, pasteboard_);
                panel_ = panel.get();
                view_ = panel->view();
                return panel;
            },
            &IslandViewModel::errorTextWidth});
        manager_->onCancelDictation = [this] { presses_.push_back("cancel"); };
        manager_->onFinishDictation = [this] { presses_.push_back("finish"); };
        manager_->onNewDictation = [this] { presses_.push_back("newDictation"); };
        manager_->onOpenDashboard = [this] { presses_.push_back("dashboard"); };
        manager_->onOpenTransforms = [this] { presses_.push_back("transforms"); };
        manager_->onToggleMeetingRecording = [this] { presses_.push_back("meeting"); };
        manager_->onRegrantAccessibility = [this] { presses_.push_back("regrant"); };
        manager_->onAllowTyping = [this] { presses_.push_back("allowTyping"); };
        manager_->onAlwaysPasteInApp = [this](const CopyPromptApp& app) {
            presses_.push_back("alwaysPaste " + app.bundleID);
        };
    }
    ~NotchIslandViewTest() override {
        manager_.reset();
        releaseClosedWindows();
        clock().setFixedTime(std::nullopt);
    }

    static OverlayFrameClock& clock() { return OverlayFrameClock::shared(); }
    void releaseClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    std::vector<std::string> warnings() {
        std::vector<std::string> all = warnings_.take();
        std::erase_if(all,
                      [](const std::string& w) { return w.starts_with("This plugin does not support"); });
        return all;
    }
    void setVariant(const char* variant) { defaults_.set(kNotchStyleStorageKey, variant); }

    // Runs what the controller posted and waits until the island's window is on screen.
    QQuickView* run() {
        main_.runPending();
        if (!manager_->hasPanel() || !view_) return nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            return view_->isExposed() && view_->rootObject() &&
                   view_->rootObject()->size() == QSizeF(view_->size());
        }));
        releaseClosedWindows();
        return view_;
    }
    // Lets the island's spring finish: the body has the model's size and every fade is over.
    void settle() {
        EXPECT_TRUE(processEventsUntil([&] {
            QQuickItem* body = item("island");
            return body && std::abs(body->width() - model().islandWidth()) < 0.01 &&
                   std::abs(body->height() - model().islandHeight()) < 0.01 && !panel_->isFading();
        }));
        // Reveals and fades run as long as the body's motion; one more spring's worth to be sure.
        QElapsedTimer wait;
        wait.start();
        processEventsUntil([&] { return wait.elapsed() > model().springDuration() + 50; });
        // The window settles to the island's size after the view's motion (on a display, once the
        // server has resized it).
        main_.advance(NotchIslandManager::panelSettleDelay);
        if (!view_) return;
        const ScreenRect f = panel_->frame();
        const QSize target(static_cast<int>(std::lround(f.width)), static_cast<int>(std::lround(f.height)));
        EXPECT_TRUE(processEventsUntil([&] {
            return view_->size() == target && view_->rootObject() &&
                   view_->rootObject()->size() == QSizeF(target);
        }));
    }
    // Moves the still clock on by `seconds`, a frame at a time, as the running clock would, and lets
    // the window draw each frame.
    void passFrames(double seconds) {
        const double start = clock().frameTime();
        for (double t = 1.0 / 30; t <= seconds + 1e-9; t += 1.0 / 30) {
            clock().setFixedTime(start + t);
            testing::FrameCounter swapped(*view_);
            // A frame that nothing asked for never comes; the limit only bounds the wait for one.
            processEventsUntil([&] { return swapped.frames() > 0; }, std::chrono::milliseconds(40));
        }
    }
    QQuickItem* item(const char* objectName) const {
        return view_ ? testing::findNamedItem(view_->rootObject(), QString::fromLatin1(objectName)) : nullptr;
    }
    // Every visible item of that name, in tree order.
    std::vector<QQuickItem*> visibleItems(const char* objectName) const {
        std::vector<QQuickItem*> found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* from) {
            if (!from || !from->isVisible()) return;
            if (from->objectName() == QLatin1String(objectName)) found.push_back(from);
            for (QQuickItem* child : from->childItems()) walk(child);
        };
        if (view_) walk(view_->rootObject());
        return found;
    }
    // The one visible item of that name (the island keeps hidden rows for other phases).
    QQuickItem* shown(const char* objectName) const {
        const auto found = visibleItems(objectName);
        return found.size() == 1 ? found.front() : nullptr;
    }
    QString shownText(const char* objectName) const {
        QQuickItem* found = shown(objectName);
        return found ? found->property("text").toString() : QStringLiteral("<not shown once>");
    }
    // The opacity the item is drawn with, counting its hiding parents.
    // What of `item` is drawn: a button that stays in the screen reader's tree while hidden fades only
    // its face.
    static QQuickItem* drawnPart(QQuickItem* item) {
        QQuickItem* face = item ? item->findChild<QQuickItem*>("face") : nullptr;
        return face ? face : item;
    }
    static double drawnOpacity(const QQuickItem* item) {
        double opacity = 1;
        for (; item; item = item->parentItem()) opacity *= item->opacity();
        return opacity;
    }
    // The drawn opacity once a fade under way has had its last frame: on a loaded machine that frame can
    // come a little after the fade's duration. A fade that never gets there reads as it stands.
    static double settledOpacity(const QQuickItem* item, double target) {
        processEventsUntil([&] { return std::abs(drawnOpacity(item) - target) < 1e-6; },
                           std::chrono::seconds(2));
        return drawnOpacity(item);
    }
    IslandViewModel& model() const { return *panel_->model(); }
    QRectF rectOf(QQuickItem* found) const {
        if (!found) return {};
        return QRectF(found->mapToScene(QPointF(0, 0)), QSizeF(found->width(), found->height()));
    }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        const QPointF global = view_->mapToGlobal(centre);
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &release);
        main_.runPending();
        QCoreApplication::processEvents();
    }
    // Puts the pointer over the island, or away from it, and lets the controller follow.
    void hover(bool inside) {
        if (inside) {
            const ScreenRect r = manager_->islandScreenRect(screens_.list.front());
            pointer_.moveTo(r.x + r.width / 2, r.y + 10);
        } else {
            pointer_.moveTo(5, 600);
        }
        main_.runPending();
        if (!inside) main_.advance(NotchIslandManager::collapseDelay);
        run();
    }
    // The island as a person sees it, on a grey desktop so the body's edges and shadow show.
    void savePicture(const std::string& fileName) {
        testing::saveViewPicture(*view_, fileName, QMargins(20, 0, 20, 20));
    }

    testing::QtWarnings warnings_;
    ManualScheduler main_;
    SettingsStore defaults_;
    FakeScreens screens_;
    FakeGlobalPointer pointer_;
    FakePasteboard pasteboard_;
    std::unique_ptr<NotchIslandManager> manager_;
    IslandQuickPanel* panel_ = nullptr; // valid while the controller has a panel
    QPointer<QQuickView> view_;
    std::vector<std::string> presses_;
};

// The island's window: centred at the top of the display, the island's size plus the room it leaves.
QRect windowFor(double width, double height, double margin) {
    const double w = width + 2 * margin;
    return QRect(static_cast<int>(std::lround(720 - w / 2)), 0, static_cast<int>(std::lround(w)),
                 static_cast<int>(std::lround(height + margin)));
}

TEST_F(NotchIslandViewTest, EachPhaseOfEachVariantShowsItsRowAtItsSize) {
    const std::string error = "Microphone unavailable";
    const CopyPromptApp app{"org.example.Notes", "Notes"};
    struct Case {
        const char* picture;
        const char* variant;
        std::function<void()> show;
        QSizeF island;
        const char* strip;                          // the strip's row
        std::map<std::string, std::string> texts{}; // visible texts by object name
        bool dropdown = false;                      // the copy card hangs below the strip
    };
    const Case cases[] = {
        // The full island.
        {"island-idle.png", "island", [&] { manager_->start(); }, {132, kBand}, "flankRow"},
        {"island-dictating.png",
         "island",
         [&] { manager_->showDictating(nullptr, true); },
         {164, kBand},
         "flankRow"},
        {"island-transcribing.png",
         "island",
         [&] { manager_->showTranscribing(); },
         {168, kBand},
         "flankRow"},
        {"island-cleaning-up.png", "island", [&] { manager_->showCleaningUp(); }, {168, kBand}, "flankRow"},
        {"island-meeting.png",
         "island",
         [&] { manager_->showMeetingRecording([] { return 65.0; }, nullptr, nullptr, nullptr); },
         {192, kBand},
         "flankRow",
         {{"elapsedLabel", "1:05"}}},
        {"island-error.png",
         "island",
         [&] { manager_->showError(error); },
         {IslandGeometry::errorWidth(IslandViewModel::errorTextWidth(error), false, 0), kBand},
         "errorRow",
         {{"errorMessage", error}}},
        {"island-update.png",
         "island",
         [&] { manager_->showUpdateAvailable("3.2.0"); },
         {316, kBand},
         "updateRow",
         {{"updateLabel", "Update available"}, {"versionText", "v3.2.0"}}},
        {"island-copy-prompt.png",
         "island",
         [&] {
             manager_->showCopyPrompt("Meet me at the station at six.", CopyPromptReason::NoEditableField,
                                      app);
         },
         {376, kBand + 232},
         "",
         {{"copyHeadline", "Copy your dictation"},
          {"copyText", "Meet me at the station at six."},
          {"copyLabel", "Copy"},
          {"alwaysPasteLabel", "Always paste in Notes"}},
         true},
        // What was not saved, under the headline: the card grows by its two lines.
        {"island-copy-prompt-not-saved.png",
         "island",
         [&] {
             manager_->showCopyPrompt(
                 "Meet me at the station at six.", CopyPromptReason::NoEditableField, app,
                 "Settings not saved: the disk is full. Not saved to history: the disk is full");
         },
         {376, kBand + 232 + 10 + 2 * 14},
         "",
         {{"copyHeadline", "Copy your dictation"},
          {"copyNote", "Settings not saved: the disk is full. Not saved to history: the disk is full"},
          {"copyText", "Meet me at the station at six."},
          {"alwaysPasteLabel", "Always paste in Notes"}},
         true},
        // The minimalist island (at rest it shows nothing without a camera housing).
        {"minimalist-dictating.png",
         "minimalist",
         [&] { manager_->showDictating(nullptr, false); },
         {156, kBand},
         "flankRow"},
        {"minimalist-transcribing.png",
         "minimalist",
         [&] { manager_->showTranscribing(); },
         {148, kBand},
         "flankRow"},
        {"minimalist-meeting.png",
         "minimalist",
         [&] { manager_->showMeetingRecording(nullptr, nullptr, nullptr, nullptr); },
         {148, kBand},
         "flankRow"},
        {"minimalist-update.png",
         "minimalist",
         [&] { manager_->showUpdateAvailable("v3.2.0"); },
         {316, kBand},
         "updateRow",
         {{"versionText", "v3.2.0"}}},
        {"minimalist-copy-prompt-lost-access.png",
         "minimalist",
         [&] { manager_->showCopyPrompt("Hello there", CopyPromptReason::AccessibilityLost, std::nullopt); },
         {376, kBand + 206},
         "",
         {{"copyHeadline", "Accessibility bus is not running or not enabled"}},
         true},
        // The dropdown pill.
        {"pill-dictating.png",
         "dropdownPill",
         [&] { manager_->showDictating(nullptr, true); },
         {168, kBand + 34},
         "pillRow"},
        {"pill-cleaning-up.png",
         "dropdownPill",
         [&] { manager_->showCleaningUp(); },
         {168, kBand + 34},
         "pillRow"},
        {"pill-meeting.png",
         "dropdownPill",
         [&] { manager_->showMeetingRecording(nullptr, nullptr, nullptr, nullptr); },
         {168, kBand + 34},
         "pillRow"},
        {"pill-error.png",
         "dropdownPill",
         [&] { manager_->showError(error); },
         {std::max(IslandGeometry::pillErrorWidth(IslandViewModel::errorTextWidth(error)), 168.0),
          kBand + 34},
         "pillErrorRow",
         {{"errorMessage", error}}},
        {"pill-update.png",
         "dropdownPill",
         [&] { manager_->showUpdateAvailable("Version 3"); },
         {224, kBand + 34},
         "pillUpdateRow",
         {{"updateLabel", "Update available"}, {"versionText", "vVersion 3"}}},
        {"pill-copy-prompt.png",
         "dropdownPill",
         [&] { manager_->showCopyPrompt("Short note", CopyPromptReason::NoEditableField, std::nullopt); },
         {376, kBand + 206},
         "",
         {{"copyHeadline", "Copy your dictation"}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        setVariant(c.variant);
        manager_->endDictation();
        c.show();
        QQuickView* view = run();
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->status(), QQuickView::Ready);
        EXPECT_TRUE(view->errors().isEmpty());
        settle();

        // A floating tool window that never takes the keyboard and lets clicks through while the
        // pointer is away.
        const Qt::WindowFlags flags = view->flags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
        if (testing::onX11Display()) {
            EXPECT_FALSE(view->isActive());
        }

        // The body has the controller's size and hangs from the top centre of the window.
        const IslandSize size = manager_->islandSize();
        EXPECT_EQ(QSizeF(size.width, size.height), c.island);
        const double margin = IslandGeometry::hasPanelMargin(manager_->layoutInput()) ? 28 : 0;
        EXPECT_EQ(view->geometry(), windowFor(size.width, size.height, margin));
        EXPECT_EQ(rectOf(item("island")), QRectF(margin, 0, c.island.width(), c.island.height()));
        EXPECT_EQ(model().stripKind(), c.strip);
        if (*c.strip) {
            ASSERT_NE(shown(c.strip), nullptr);
            EXPECT_EQ(settledOpacity(shown(c.strip), 1), 1);
        }
        EXPECT_EQ(shown("dropdownBody") != nullptr, c.dropdown);
        for (const auto& [name, text] : c.texts)
            EXPECT_EQ(shownText(name.c_str()).toStdString(), text) << name;
        // The card's last control lies inside the body.
        if (QQuickItem* last = shown(c.texts.count("alwaysPasteLabel") ? "alwaysPasteLabel" : "copyLabel")) {
            EXPECT_LE(rectOf(last).bottom(), c.island.height()) << "the card runs out of the island";
        }
        // The body is drawn black where the island is.
        IslandShapeItem* shape = qobject_cast<IslandShapeItem*>(item("islandShape"));
        ASSERT_NE(shape, nullptr);
        EXPECT_TRUE(shape->covers(24 + c.island.width() / 2, 24 + c.island.height() - 4));
        EXPECT_FALSE(shape->covers(24 - 2, 24 + c.island.height() / 2));
        savePicture(c.picture);
    }
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(NotchIslandViewTest, HoverWidensTheIslandAndSwapsContentInPlace) {
    struct Case {
        const char* picture;
        const char* variant;
        std::function<void()> show;
        double restWidth, hoverWidth;
        std::vector<std::string> revealed; // shown only under the pointer
        std::vector<std::string> hidden;   // shown only away from it
    };
    const Case cases[] = {
        {"island-idle-hover.png",
         "island",
         [&] { manager_->start(); },
         132,
         316,
         {"productNameText", "chevron"},
         {}},
        {"island-dictating-hover.png",
         "island",
         [&] { manager_->showDictating(nullptr, true); },
         164,
         164,
         {"elapsedLabel"},
         {"dictationWaveform"}},
        {"island-transcribing-hover.png",
         "island",
         [&] { manager_->showTranscribing(); },
         168,
         236,
         {"phaseLabel"},
         {"typingDots"}},
        {"island-meeting-hover.png",
         "island",
         [&] { manager_->showMeetingRecording(nullptr, nullptr, nullptr, nullptr); },
         192,
         276,
         {"meetingDiscardButton", "meetingFinishButton"},
         {}},
        {"minimalist-transcribing-hover.png",
         "minimalist",
         [&] { manager_->showTranscribing(); },
         148,
         148,
         {},
         {}},
        {"minimalist-meeting-hover.png",
         "minimalist",
         [&] { manager_->showMeetingRecording(nullptr, nullptr, nullptr, nullptr); },
         148,
         180,
         {"meetingDiscardButton", "meetingFinishButton"},
         {}},
        {"pill-dictating-hover.png",
         "dropdownPill",
         [&] { manager_->showDictating(nullptr, true); },
         168,
         224,
         {"elapsedLabel"},
         {}},
        {"pill-meeting-hover.png",
         "dropdownPill",
         [&] { manager_->showMeetingRecording(nullptr, nullptr, nullptr, nullptr); },
         168,
         224,
         {"pillDiscardButton", "pillFinishButton", "elapsedLabel"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        setVariant(c.variant);
        hover(false);
        manager_->endDictation();
        c.show();
        ASSERT_NE(run(), nullptr);
        settle();
        EXPECT_EQ(item("island")->width(), c.restWidth);
        for (const auto& name : c.revealed) {
            QQuickItem* found = shown(name.c_str());
            ASSERT_NE(found, nullptr) << name << " keeps its place while hidden";
            EXPECT_EQ(settledOpacity(drawnPart(found), 0), 0) << name;
        }

        hover(true);
        settle();
        EXPECT_TRUE(model().hovering());
        EXPECT_FALSE(view_->flags().testFlag(Qt::WindowTransparentForInput)) << "clicks reach the island";
        EXPECT_EQ(item("island")->width(), c.hoverWidth);
        for (const auto& name : c.revealed)
            EXPECT_EQ(settledOpacity(drawnPart(shown(name.c_str())), 1), 1) << name;
        for (const auto& name : c.hidden) EXPECT_EQ(settledOpacity(shown(name.c_str()), 0), 0) << name;
        savePicture(c.picture);
    }
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(NotchIslandViewTest, TheMeetingButtonsReachTheMeetingsCallbacks) {
    for (const char* variant : {"island", "dropdownPill"}) {
        SCOPED_TRACE(variant);
        setVariant(variant);
        manager_->endDictation();
        manager_->showMeetingRecording(
            nullptr, nullptr, [this] { presses_.push_back("meeting finish"); },
            [this] { presses_.push_back("meeting discard"); });
        ASSERT_NE(run(), nullptr);
        hover(true);
        settle();
        const bool pill = std::string(variant) == "dropdownPill";
        click(shown(pill ? "pillDiscardButton" : "meetingDiscardButton"));
        click(shown(pill ? "pillFinishButton" : "meetingFinishButton"));
        EXPECT_EQ(presses_, (std::vector<std::string>{"meeting discard", "meeting finish"}));
        presses_.clear();
        hover(false);
    }
    // Without the meeting's callbacks the buttons show but do nothing.
    manager_->endMeetingRecording();
    manager_->showMeetingRecording(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(run(), nullptr);
    hover(true);
    settle();
    click(shown("pillDiscardButton"));
    click(shown("pillFinishButton"));
    EXPECT_TRUE(presses_.empty());
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// A screen reader reaches the meeting's two buttons in every variant without the pointer over the
// island (where they are not drawn): each is heard by name, and its press ends the meeting as a click
// would.
TEST_F(NotchIslandViewTest, TheMeetingButtonsAnswerAScreenReaderWithoutThePointer) {
    testing::ScreenReader reader;
    for (const char* variant : {"minimalist", "island", "dropdownPill"}) {
        SCOPED_TRACE(variant);
        setVariant(variant);
        manager_->endMeetingRecording();
        manager_->showMeetingRecording(
            nullptr, nullptr, [this] { presses_.push_back("meeting finish"); },
            [this] { presses_.push_back("meeting discard"); });
        ASSERT_NE(run(), nullptr);
        settle();
        ASSERT_FALSE(model().hovering());
        const bool pill = std::string(variant) == "dropdownPill";
        const struct {
            const char* objectName;
            const char* name;
            const char* press;
        } buttons[] = {
            {pill ? "pillDiscardButton" : "meetingDiscardButton", "Discard recording", "meeting discard"},
            {pill ? "pillFinishButton" : "meetingFinishButton", "Finish and transcribe", "meeting finish"}};
        for (const auto& b : buttons) {
            SCOPED_TRACE(b.objectName);
            QQuickItem* button = shown(b.objectName);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(settledOpacity(drawnPart(button), 0), 0) << "not drawn without the pointer";
            const auto heard = testing::ScreenReader::hear(button);
            EXPECT_EQ(heard.role, QAccessible::Button);
            EXPECT_EQ(heard.name, b.name);
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
            ASSERT_TRUE(face && face->actionInterface());
            EXPECT_FALSE(face->state().disabled);
            // Listed as showing, where it is, for a screen reader that walks the tree and never moves the
            // pointer.
            EXPECT_FALSE(face->state().invisible);
            EXPECT_FALSE(face->rect().isEmpty());
            ASSERT_TRUE(face->parent());
            EXPECT_GE(face->parent()->indexOfChild(face), 0);
            presses_.clear();
            face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            main_.runPending();
            EXPECT_EQ(presses_, std::vector<std::string>{b.press});
        }
        // A click where they are not drawn still goes nowhere.
        presses_.clear();
        click(shown(pill ? "pillFinishButton" : "meetingFinishButton"));
        EXPECT_TRUE(presses_.empty());
    }
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(NotchIslandViewTest, TheExpandedIslandListsRecentTranscriptsAndQuickActions) {
    setVariant("island");
    manager_->recentTranscriptsProvider = [] {
        return std::vector<std::string>{"\n  Call the dentist tomorrow  \n", "Buy oat milk",
                                        "Draft the report", "Fourth", "Fifth"};
    };
    manager_->keybindHintProvider = [](NotchQuickAction action) -> std::optional<std::string> {
        if (action == NotchQuickAction::NewDictation) return "⌥ Space";
        if (action == NotchQuickAction::Dashboard) return "";
        return std::nullopt;
    };
    manager_->start();
    ASSERT_NE(run(), nullptr);
    hover(true);
    click(item("stripTapLayer"));
    run();
    settle();
    ASSERT_TRUE(model().expanded());
    EXPECT_EQ(rectOf(item("island")), QRectF(28, 0, 376, kBand + 320)) << "three of five transcripts";
    EXPECT_EQ(view_->geometry(), windowFor(376, kBand + 320, 28));
    EXPECT_EQ(item("chevron")->rotation(), 180);

    const auto captions = visibleItems("sectionCaption");
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(captions[0]->property("text").toString(), "RECENT");
    EXPECT_EQ(captions[1]->property("text").toString(), "QUICK ACTIONS");
    const auto recents = visibleItems("recentText");
    ASSERT_EQ(recents.size(), 3u);
    EXPECT_EQ(recents[0]->property("text").toString(), "Call the dentist tomorrow");
    EXPECT_EQ(recents[2]->property("text").toString(), "Draft the report");
    const auto titles = visibleItems("actionTitle");
    ASSERT_EQ(titles.size(), 4u);
    EXPECT_EQ(titles[0]->property("text").toString(), "Start / Stop Meeting");
    EXPECT_EQ(titles[1]->property("text").toString(), "New Dictation");
    EXPECT_EQ(titles[2]->property("text").toString(), "Open Dashboard");
    EXPECT_EQ(titles[3]->property("text").toString(), "Transforms / Snippets");
    const auto keycaps = visibleItems("keycapText");
    ASSERT_EQ(keycaps.size(), 1u) << "an empty hint shows no key cap";
    EXPECT_EQ(keycaps[0]->property("text").toString(), "⌥ Space");
    savePicture("island-expanded.png");

    // A recent transcript copies without its blank ends; the check mark shows for 1.2 s.
    const auto copyButtons = visibleItems("recentCopyButton");
    ASSERT_EQ(copyButtons.size(), 3u);
    click(copyButtons[0]);
    EXPECT_EQ(pasteboard_.plainText(), "Call the dentist tomorrow");
    const auto symbols = visibleItems("recentCopySymbol");
    EXPECT_EQ(symbols[0]->property("name").toString(), "checkmark");
    EXPECT_EQ(symbols[1]->property("name").toString(), "doc.on.doc");
    EXPECT_TRUE(model().expanded()) << "copying leaves the island as it is";
    main_.advance(1.1);
    QCoreApplication::processEvents();
    EXPECT_EQ(symbols[0]->property("name").toString(), "checkmark");
    main_.advance(0.1);
    QCoreApplication::processEvents();
    EXPECT_EQ(symbols[0]->property("name").toString(), "doc.on.doc");

    // A quick action runs and collapses the island.
    click(visibleItems("actionRow")[2]);
    EXPECT_EQ(presses_, std::vector<std::string>{"dashboard"});
    EXPECT_FALSE(model().expanded());
    settle();
    EXPECT_EQ(item("island")->width(), 316);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(NotchIslandViewTest, AnExpandedIslandWithoutRecentsShowsOnlyTheQuickActions) {
    setVariant("island");
    manager_->start();
    ASSERT_NE(run(), nullptr);
    hover(true);
    click(item("stripTapLayer"));
    run();
    settle();
    EXPECT_EQ(rectOf(item("island")), QRectF(28, 0, 376, kBand + 188));
    const auto captions = visibleItems("sectionCaption");
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0]->property("text").toString(), "QUICK ACTIONS");
    EXPECT_TRUE(visibleItems("recentRow").empty());
    // The last quick action ends just above the island's bottom inset.
    const QRectF last = rectOf(visibleItems("actionRow").back());
    EXPECT_NEAR(last.bottom(), kBand + 188 - 12, 0.5);
    savePicture("island-expanded-empty.png");
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(NotchIslandViewTest, TheCopyCardCopiesOnceAndAddsTheApplicationOnce) {
    setVariant("island");
    const CopyPromptApp app{"org.example.Notes", "Notes"};
    manager_->showCopyPrompt("  Line one\n\nLine two  \n", CopyPromptReason::NoEditableField, app);
    ASSERT_NE(run(), nullptr);
    settle();
    EXPECT_FALSE(shown("regrantButton"));
    EXPECT_EQ(shownText("copyText"), "Line one\n\nLine two");

    click(shown("copyButton"));
    EXPECT_EQ(pasteboard_.plainText(), "Line one\n\nLine two");
    EXPECT_EQ(shownText("copyLabel"), "Copied");
    EXPECT_TRUE(manager_->isClosingAfterCopy()) << "the controller hears of the copy";
    const auto changes = pasteboard_.changes;
    click(shown("copyButton"));
    EXPECT_EQ(pasteboard_.changes, changes) << "a second click copies nothing";

    click(shown("alwaysPasteButton"));
    click(shown("alwaysPasteButton"));
    EXPECT_EQ(presses_, std::vector<std::string>{"alwaysPaste org.example.Notes"});
    EXPECT_EQ(shownText("alwaysPasteLabel"), "Always pasting in Notes");
    EXPECT_EQ(model().alwaysPasteToolTip(),
              "Notes is now in Settings ▸ Shortcuts & Input ▸ Apps that always receive paste.");
    savePicture("island-copy-card-copied.png");

    // A card shown anew starts afresh.
    manager_->showError("Something else");
    manager_->showCopyPrompt("Again", CopyPromptReason::NoEditableField, app);
    run();
    settle();
    EXPECT_EQ(shownText("copyLabel"), "Copy");
    EXPECT_EQ(shownText("alwaysPasteLabel"), "Always paste in Notes");

    // Lost accessibility: the warning headline and the re-grant button.
    manager_->showCopyPrompt("Lost it", CopyPromptReason::AccessibilityLost, std::nullopt);
    run();
    settle();
    EXPECT_EQ(shownText("copyHeadline"), "Accessibility bus is not running or not enabled");
    EXPECT_EQ(shown("copyHeadlineSymbol")->property("name").toString(), "exclamationmark.triangle.fill");
    EXPECT_FALSE(shown("alwaysPasteRow"));
    click(shown("regrantButton"));
    EXPECT_EQ(presses_.back(), "regrant");
    EXPECT_EQ(shownText("regrantLabel"), "Enable");
    EXPECT_EQ(rectOf(item("island")), QRectF(28, 0, 376, kBand + 206));
    savePicture("island-copy-card-lost-access.png");

    // Typing into other applications refused: said, with the button that asks the desktop again.
    manager_->showCopyPrompt("Not typed", CopyPromptReason::TypingNotAllowed, std::nullopt);
    run();
    settle();
    EXPECT_EQ(shownText("copyHeadline"), "Typing into other apps was not allowed");
    EXPECT_EQ(shown("copyHeadlineSymbol")->property("name").toString(), "exclamationmark.triangle.fill");
    EXPECT_EQ(shownText("regrantLabel"), "Allow");
    click(shown("regrantButton"));
    EXPECT_EQ(presses_.back(), "allowTyping");
    savePicture("island-copy-card-typing-not-allowed.png");

    // A long text scrolls within 96.
    std::string longText;
    for (int i = 0; i < 30; ++i) longText += "This sentence makes the dictation long. ";
    manager_->showCopyPrompt(longText, CopyPromptReason::NoEditableField, app);
    run();
    settle();
    EXPECT_EQ(shown("copyTextScroll")->height(), 96);
    const QRectF card = rectOf(shown("copyCard"));
    EXPECT_LE(card.bottom(), kBand + 232 - 12 + 0.5) << "the card fits the island";
    savePicture("island-copy-card-long.png");
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(NotchIslandViewTest, ALongErrorStaysOnOneLineWithinTheIsland) {
    const std::string longError =
        "The selected microphone stopped delivering audio; check the cable or choose another input device in "
        "Settings before dictating again";
    for (const char* variant : {"island", "dropdownPill"}) {
        SCOPED_TRACE(variant);
        setVariant(variant);
        manager_->endDictation();
        manager_->showError(longError);
        ASSERT_NE(run(), nullptr);
        settle();
        EXPECT_EQ(item("island")->width(), 560);
        QQuickItem* text = shown("errorMessage");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->property("lineCount").toInt(), 1);
        EXPECT_TRUE(text->property("truncated").toBool());
        const QRectF r = rectOf(text);
        const QRectF island = rectOf(item("island"));
        EXPECT_GE(r.left(), island.left());
        EXPECT_LE(r.right(), island.right());
        savePicture(std::string(variant) + "-error-long.png");
    }
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// What was not saved, said after a dictation in each of the island's variants: where one line of the
// widest banner would cut it, the banner grows and the whole text wraps in it, never shrunk or cut, for
// the time the controller gives it. The one-line error above is unchanged.
TEST_F(NotchIslandViewTest, ADictationsNoticeIsSaidWholeInEveryVariant) {
    const std::string notice = "Settings not saved: the disk is full. Not saved to history: the disk is full";
    for (const char* variant : {"minimalist", "island", "dropdownPill"}) {
        SCOPED_TRACE(variant);
        setVariant(variant);
        manager_->endDictation();
        const double start = main_.now();
        manager_->showNotice(notice, 5.0);
        ASSERT_NE(run(), nullptr);
        settle();
        QQuickItem* text = shown("errorMessage");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->property("text").toString(), QString::fromStdString(notice));
        EXPECT_FALSE(text->property("truncated").toBool());
        const int lines = text->property("lineCount").toInt();
        EXPECT_GE(lines, 1);
        EXPECT_LE(lines, model().messageLines());
        if (model().messageLines() > 1) {
            EXPECT_EQ(item("island")->height(), model().stripHeight());
            EXPECT_GT(item("island")->height(), kBand);
        }
        // The text lies inside the body, all its lines within its own height.
        const QRectF r = rectOf(text);
        const QRectF island = rectOf(item("island"));
        EXPECT_GE(r.left(), island.left());
        EXPECT_LE(r.right(), island.right());
        EXPECT_LE(r.bottom(), island.bottom() + 0.5);
        EXPECT_LE(text->property("contentHeight").toDouble(), r.height() + 0.5);
        savePicture(std::string(variant) + "-notice-not-saved.png");

        main_.advance(start + 4.99 - main_.now());
        EXPECT_EQ(model().phase(), "error") << "gone early";
        main_.advance(0.02);
        EXPECT_EQ(manager_->model().phase().kind, NotchIslandPhase::Kind::Idle);
    }
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(NotchIslandViewTest, ALevelRepaintsTheWaveformAndNothingElse) {
    setVariant("island");
    float level = 0;
    manager_->start();
    ASSERT_NE(run(), nullptr);
    manager_->showDictating([&level] { return level; }, true);
    run();
    settle();
    auto* waveform = qobject_cast<NotchIndicatorItem*>(shown("dictationWaveform"));
    ASSERT_NE(waveform, nullptr);
    EXPECT_TRUE(waveform->animating());

    std::map<std::string, int> announced;
    std::vector<QMetaObject::Connection> listening;
    auto count = [&](auto signal, const char* name) {
        listening.push_back(QObject::connect(&model(), signal, [&announced, name] { ++announced[name]; }));
    };
    count(&IslandViewModel::stateChanged, "state");
    count(&IslandViewModel::geometryChanged, "geometry");
    count(&IslandViewModel::animateChanged, "animate");
    count(&IslandViewModel::elapsedLabelChanged, "elapsed");
    int resized = 0;
    listening.push_back(QObject::connect(view_, &QWindow::widthChanged, [&] { ++resized; }));

    level = 1;
    const int before = waveform->framesDrawn();
    passFrames(1.0);
    const int frames = waveform->framesDrawn() - before;
    EXPECT_GE(frames, 20);
    EXPECT_LE(frames, 31) << "at most 30 frames a second";
    double middle = 0;
    QMetaObject::invokeMethod(waveform, "barHeight", Q_RETURN_ARG(double, middle), Q_ARG(int, 2));
    EXPECT_GE(middle, 9.5);
    EXPECT_LE(middle, 12);
    savePicture("island-dictating-loud.png");

    // A second of recording changes the elapsed time alone.
    main_.advance(1.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, (std::map<std::string, int>{{"elapsed", 1}}));
    EXPECT_EQ(resized, 0);

    level = 0;
    passFrames(0.2);
    double outer = 0;
    QMetaObject::invokeMethod(waveform, "barHeight", Q_RETURN_ARG(double, outer), Q_ARG(int, 0));
    EXPECT_LE(outer, 2.9) << "silence ripples at the bottom";
    for (auto& c : listening) QObject::disconnect(c);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(NotchIslandViewTest, ADictationFromRestShowsAtOnceAndLaterPhasesMove) {
    setVariant("island");
    manager_->start();
    ASSERT_NE(run(), nullptr);
    settle();
    manager_->showDictating(nullptr, true);
    EXPECT_FALSE(model().animate());
    QCoreApplication::processEvents();
    EXPECT_EQ(item("island")->width(), 164) << "no growing out of the resting island";

    manager_->showTranscribing();
    EXPECT_TRUE(model().animate());
    QCoreApplication::processEvents();
    EXPECT_LT(item("island")->width(), 168) << "the island moves to its new width";
    settle();
    EXPECT_EQ(item("island")->width(), 168);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(NotchIslandViewTest, TheMeetingDotDrawsAtMostTwentyFramesASecond) {
    setVariant("island");
    manager_->showMeetingRecording(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(run(), nullptr);
    settle();
    auto* dot = qobject_cast<NotchIndicatorItem*>(shown("recordingDot"));
    ASSERT_NE(dot, nullptr);
    const int before = dot->framesDrawn();
    passFrames(1.0);
    const int frames = dot->framesDrawn() - before;
    EXPECT_GE(frames, 10);
    EXPECT_LE(frames, 20);
}

// The view model on its own: taps whose function the controller has not installed do nothing, and
// the card still copies and confirms without one.
TEST(IslandViewModelTest, UnsetFunctionsMakeTapsDoNothing) {
    ManualScheduler main;
    FakePasteboard pasteboard;
    NotchIslandModel model;
    IslandViewModel view(main, pasteboard);
    view.attach(model);
    view.stripTapped();
    view.discardTapped();
    view.finishTapped();
    view.performAction(1);
    view.performAction(9);
    view.copyRecent(0);
    EXPECT_FALSE(pasteboard.plainText().has_value());

    model.copyText.set("Keep this");
    model.copyApp.set(CopyPromptApp{"org.example.Notes", "Notes"});
    model.phase.set(NotchIslandPhase::copyPrompt());
    view.copyCard();
    view.alwaysPaste();
    view.regrant();
    EXPECT_EQ(pasteboard.plainText(), "Keep this");
    EXPECT_TRUE(view.copied());
    EXPECT_TRUE(view.taughtApp());
    EXPECT_FALSE(view.showsRegrant());

    // Leaving the card forgets its confirmations.
    model.phase.set(NotchIslandPhase::idle());
    EXPECT_FALSE(view.copied());
    model.phase.set(NotchIslandPhase::copyPrompt());
    EXPECT_FALSE(view.copied());
    EXPECT_EQ(view.copyButtonLabel(), "Copy");
}

TEST_F(NotchIslandViewTest, LivePreviewShowsTheTranscriptBesideTheHousing) {
    defaults_.set(NotchIslandManager::livePreviewStorageKey, true);
    const std::string words = "so the plan for next week is to finish the migration first";
    for (const char* variant : {"island", "minimalist"}) {
        SCOPED_TRACE(variant);
        setVariant(variant);
        manager_->endDictation();
        manager_->showDictating(nullptr, true);
        manager_->updateLiveTranscript(words);
        ASSERT_NE(run(), nullptr);
        settle();
        const bool island = std::string(variant) == "island";
        EXPECT_EQ(item("island")->width(), island ? 40 + 316 : 156);
        QQuickItem* live = shown("liveTranscript");
        EXPECT_EQ(live != nullptr, island) << "only the island variant shows live text";
        if (live) {
            EXPECT_EQ(live->property("text").toString().toStdString(), words);
            EXPECT_EQ(live->width(), 130);
            EXPECT_EQ(rectOf(live).left(), 158 + 40 + 12) << "beside the housing's column";
            savePicture("island-dictating-live.png");
        }
        // With live text the pointer does not swap the waveform for the time.
        hover(true);
        settle();
        EXPECT_EQ(settledOpacity(shown("dictationWaveform"), 1), 1);
        hover(false);
    }
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(NotchIslandViewTest, WithACameraHousingTheBodyIsFusedWithIt) {
    // A display that reports a housing 240 wide in a band of 32.
    ScreenInfo screen = FakeScreens::make(1, 0, 0, 1440, 900, 24, 0, true);
    screen.safeAreaTopInset = 32;
    screen.auxiliaryTopLeftArea = ScreenRect{0, 0, 600, 32};
    screen.auxiliaryTopRightArea = ScreenRect{840, 0, 600, 32};
    screens_.list = {screen};
    setVariant("island");
    manager_->showDictating(nullptr, true);
    ASSERT_NE(run(), nullptr);
    settle();
    EXPECT_EQ(rectOf(item("island")), QRectF(0, 0, 240 + 2 * 62, 32));
    IslandShapeItem* shape = qobject_cast<IslandShapeItem*>(item("islandShape"));
    ASSERT_NE(shape, nullptr);
    EXPECT_TRUE(shape->fused());
    EXPECT_EQ(shape->fillOpacity(), 1);
    EXPECT_EQ(shape->cutoutWidth(), 240);
    EXPECT_TRUE(shape->covers(24 + 182, 24 + 16)) << "the housing's column";
    savePicture("island-dictating-housing.png");

    // The copy card hangs from the housing's column.
    manager_->showCopyPrompt("Fused", CopyPromptReason::NoEditableField, std::nullopt);
    run();
    settle();
    EXPECT_EQ(rectOf(item("island")), QRectF(28, 0, 240 + 276, 32 + 206));
    EXPECT_EQ(shape->barHeight(), 32);
    EXPECT_FALSE(shape->covers(24 + 2, 24 + 10)) << "beside the column, under the band, is clear";
    savePicture("island-copy-prompt-housing.png");
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

} // namespace
} // namespace talvora
