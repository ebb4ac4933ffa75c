#include "app/DictationOverlay.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "overlays/IslandPresenter.h"
#include "overlays/OverlayPresenter.h"
#include "overlays/PillPosition.h"
#include "overlays/RecordingOverlayManager.h"
#include "platform/fake/FakeGlobalPointer.h"
#include "platform/fake/FakeScreens.h"
#include "ui/overlays/OverlayFrameClock.h"
#include "ui/overlays/PillQuickPanel.h"
#include "ui/overlays/PillViewModel.h"

#include "support/qt/QtTestSupport.h"
#include "support/qt/ViewPictures.h"
#include "ui/support/ScreenReader.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::processEventsUntil;
using Mode = RecordingTriggerMode;

// A frame time in 2024, held still so that every picture and check sees a known moment.
constexpr double kPillStillTime = 7.3e8;

// The pill as the application shows it: the real manager with the Qt Quick panel, on a fake
// 1440 × 900 display (visible 30 … 840) and a fake pointer, with virtual time for the manager's delays
// and the indicators' clock held still.
class FloatingPillViewTest : public ::testing::Test {
protected:
    FloatingPillViewTest() {
        clock().setFixedTime(kPillStillTime);
        screens_.list = {FakeScreens::make(1, 0, 0, 1440, 900, 30, 60, true)};
        pointer_.location = ScreenPoint{5, 5};
        manager_ = std::make_unique<RecordingOverlayManager>(RecordingOverlayManager::Services{
            main_, defaults_, screens_, pointer_, [this]() -> std::unique_ptr<PillPanel> {
                auto panel = std::make_unique<PillQuickPanel>();
                panel_ = panel.get();
                view_ = panel->view();
                return panel;
            }});
        manager_->onCancelPressed = [this] { presses_.push_back("cancel"); };
        manager_->onStopButtonPressed = [this] { presses_.push_back("stop"); };
        manager_->onUpdateOverlayPressed = [this] { presses_.push_back("update"); };
    }
    ~FloatingPillViewTest() override {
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

    // Runs what the manager posted and waits until the pill's window is on screen and done moving.
    QQuickView* run() {
        main_.runPending();
        if (!manager_->isShowing() || !view_) return nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            return view_->isExposed() && !panel_->isAnimatingFrame() && view_->rootObject() &&
                   view_->rootObject()->size() == QSizeF(view_->size());
        }));
        releaseClosedWindows();
        return view_;
    }
    // Waits until the view's own transitions (new content fading in, controls revealing) are over.
    void settle() {
        processEventsUntil([&] {
            QQuickItem* content = item("capsuleContent");
            const bool contentIn = !content || !content->property("item").value<QQuickItem*>() ||
                                   content->property("item").value<QQuickItem*>()->opacity() == 1;
            auto settled = [&](const char* name) {
                QQuickItem* b = item(name);
                return !b || b->opacity() == (b->property("revealed").toBool() ? 1 : 0);
            };
            return contentIn && settled("discardButton") && settled("finishButton") &&
                   std::abs(item("capsule")->width() -
                            std::min(model().capsuleWidth(), view_->rootObject()->width())) < 0.01;
        });
    }
    // Moves the still clock on by `seconds`, a frame at a time, as the running clock would.
    void passFrames(double seconds) {
        const double start = clock().frameTime();
        for (double t = 1.0 / 30; t <= seconds + 1e-9; t += 1.0 / 30) {
            clock().setFixedTime(start + t);
            QCoreApplication::processEvents();
        }
    }

    QQuickItem* item(const char* objectName) const {
        return view_ ? testing::findNamedItem(view_->rootObject(), QString::fromLatin1(objectName)) : nullptr;
    }
    QString textOf(const char* objectName) const {
        QQuickItem* found = item(objectName);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    bool shows(const char* objectName) const {
        QQuickItem* found = item(objectName);
        return found && found->isVisible();
    }
    PillViewModel& model() const { return *panel_->model(); }
    // The item's rectangle in the window.
    QRectF rectOf(const char* objectName) const {
        QQuickItem* found = item(objectName);
        if (!found) return {};
        return QRectF(found->mapToScene(QPointF(0, 0)), QSizeF(found->width(), found->height()));
    }
    void click(const char* objectName) {
        QQuickItem* target = item(objectName);
        ASSERT_NE(target, nullptr) << objectName;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        const QPointF global = view_->mapToGlobal(centre);
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &release);
    }
    // Puts the pointer over the pill.
    void hoverPill() {
        const QRect g = panel_->targetGeometry();
        pointer_.moveTo(g.center().x(), g.center().y());
    }
    // The pill as a person sees it, on a grey desktop so the capsule's edges show.
    void savePicture(const std::string& fileName) { testing::saveViewPicture(*view_, fileName); }

    testing::QtWarnings warnings_;
    ManualScheduler main_;
    SettingsStore defaults_;
    FakeScreens screens_;
    FakeGlobalPointer pointer_;
    std::unique_ptr<RecordingOverlayManager> manager_;
    PillQuickPanel* panel_ = nullptr; // valid while the manager shows the pill
    QPointer<QQuickView> view_;
    std::vector<std::string> presses_;
};

TEST_F(FloatingPillViewTest, EachPhaseShowsItsContentAtItsSizeAndPlace) {
    const std::string longError =
        "The selected microphone stopped delivering audio; check the cable or choose another input device in "
        "Settings";
    struct Case {
        const char* picture;
        std::function<void()> show;
        QRect window;
        const char* content;
        const char* text = nullptr; // the notice's text, where it has one
    };
    const Case cases[] = {
        {"pill-initializing.png",
         [&] { manager_->showInitializing(Mode::Hold, false); },
         {686, 786, 68, 28},
         "initializingDots"},
        {"pill-recording.png",
         [&] { manager_->showRecording(Mode::Hold, false); },
         {676, 786, 88, 28},
         "recording"},
        {"pill-recording-edit-mode.png",
         [&] { manager_->showRecording(Mode::Toggle, true); },
         {666, 786, 108, 28},
         "recording"},
        {"pill-transcribing.png", [&] { manager_->showTranscribing(); }, {684, 786, 72, 28}, "processing"},
        {"pill-error.png",
         [&] { manager_->showError("Microphone unavailable"); },
         {612, 786, 215, 28},
         "errorMessage",
         "Microphone unavailable"},
        // Said whole on as many lines as it takes, the capsule growing upwards.
        {"pill-error-long.png",
         [&] { manager_->showError(longError); },
         {505, 786 - 30, 430, 28 + 30},
         "errorMessage",
         "The selected microphone stopped delivering audio; check the cable or choose another input device in "
         "Settings"},
        {"pill-failure.png", [&] { manager_->showError(""); }, {684, 786, 72, 28}, "failureIndicator"},
        {"pill-basic-cleanup.png",
         [&] {
             manager_->showBasicCleanupNotice("The language model is still downloading — used Basic cleanup");
         },
         {505, 786, 430, 28},
         "basicCleanupNotice",
         "The language model is still downloading — used Basic cleanup"},
        {"pill-engine-not-ready.png",
         [&] { manager_->showBasicCleanupNotice("Whisper is not ready yet: downloading the model (30%)"); },
         {510, 786, 420, 28},
         "basicCleanupNotice",
         "Whisper is not ready yet: downloading the model (30%)"},
        {"pill-dismissed-hint.png",
         [&] { manager_->showDismissedHint(); },
         {560, 786, 321, 28},
         "dismissedHint",
         "Dismissed — recover from the Dashboard"},
        {"pill-update-available.png",
         [&] { manager_->showUpdateAvailable("3.2.0"); },
         {615, 786, 210, 28},
         "updateAvailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        manager_->dismiss();
        c.show();
        QQuickView* view = run();
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->status(), QQuickView::Ready);
        EXPECT_TRUE(view->errors().isEmpty());
        settle();

        // A floating tool window that never takes the keyboard.
        const Qt::WindowFlags flags = view->flags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
        if (testing::onX11Display()) {
            EXPECT_FALSE(view->isActive());
        }

        EXPECT_EQ(view->geometry(), c.window);
        EXPECT_EQ(model().contentKind(), c.content);
        EXPECT_NEAR(rectOf("capsule").width(), c.window.width(), 0.5);
        EXPECT_EQ(rectOf("capsule").height(), c.window.height());
        const int windowWidth = c.window.width();
        if (c.text) {
            QQuickItem* text = item("noticeText");
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->property("text").toString(), QString::fromUtf8(c.text));
            // Never wider than the capsule's inside; one line where the capsule is one line high.
            EXPECT_LE(text->width(), windowWidth - 16 - 13);
            EXPECT_FALSE(text->property("truncated").toBool());
            if (c.window.height() == 28) {
                EXPECT_LE(text->height(), 20);
            }
        }
        EXPECT_FALSE(shows("liveTranscriptPanel"));
        EXPECT_EQ(item("discardButton")->opacity(), 0) << "no controls without the pointer";
        savePicture(c.picture);
    }
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// The styles that show a dictation's notice in the pill's place never reach the island.
struct NoIsland final : IslandPresenter {
    void showDictating(std::function<float()>, bool) override {}
    void updateLiveTranscript(const std::string&) override {}
    void showTranscribing() override {}
    void showCleaningUp() override {}
    void showError(const std::string&) override {}
    void showNotice(const std::string&, double) override {}
    void showCopyPrompt(const std::string&, CopyPromptReason, const std::optional<CopyPromptApp>&,
                        const std::string&) override {}
    void showUpdateAvailable(const std::string&) override {}
    void endDictation() override {}
};

// What was not saved, said after a dictation in the floating pill's style and in the status-area-only
// style (which has no overlay of its own): the whole text on two lines of a taller capsule, never cut,
// until the controller stops counting it as on screen.
TEST_F(FloatingPillViewTest, ADictationsNoticeIsSaidWholeInThePillsPlaceInEveryStyleThatUsesIt) {
    const std::string notice = "Settings not saved: the disk is full. Not saved to history: the disk is full";
    NoIsland island;
    OverlayPresenter presenter({main_, defaults_, *manager_, island, {}, {}, {}, {}});
    for (const char* style : {"pill", "menu_bar_only"}) {
        SCOPED_TRACE(style);
        defaults_.set(kOverlayStyleStorageKey, std::string(style));
        const double start = main_.now();
        presenter.presentDictationNotice(notice, DictationOverlay::kNoticeSeconds);
        QQuickView* view = run();
        ASSERT_NE(view, nullptr);
        settle();
        // Two lines: the capsule is a line taller and keeps its place above the bottom edge.
        EXPECT_EQ(view->geometry(), QRect(505, 786 - 15, 430, 28 + 15));
        EXPECT_EQ(rectOf("capsule").height(), 28 + 15);
        QQuickItem* text = item("noticeText");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->property("text").toString(), QString::fromStdString(notice));
        EXPECT_FALSE(text->property("truncated").toBool());
        EXPECT_EQ(text->property("lineCount").toInt(), 2);
        const QRectF inside = rectOf("capsule").adjusted(8, 0, -8, 0);
        EXPECT_TRUE(inside.contains(rectOf("noticeText"))) << "the text stays inside the capsule";
        savePicture(std::string("pill-notice-not-saved-") + style + ".png");

        main_.advance(start + DictationOverlay::kNoticeSeconds - 0.01 - main_.now());
        EXPECT_TRUE(manager_->isShowing()) << "gone before a later notice would stop being said with it";
        main_.advance(0.02);
        main_.runPending();
        EXPECT_FALSE(manager_->isShowing());
    }
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// The refusal to record where no folder only the user can open could be made: said whole in the pill's
// window, on as many lines as it takes, and whole to a screen reader.
TEST_F(FloatingPillViewTest, ARefusalToRecordIsSaidWholeOnScreenAndToAScreenReader) {
    const std::string refusal =
        "Failed to start recording: Could not begin recording audio: no folder that only you can open could "
        "be made for it (/home/ada/.cache belongs to another user). Make sure the folders on its way are "
        "yours alone, then try again.";
    testing::ScreenReader reader;
    manager_->showError(refusal);
    QQuickView* view = run();
    ASSERT_NE(view, nullptr);
    settle();
    const int lines = model().messageLines();
    EXPECT_GT(lines, 2);
    EXPECT_EQ(view->geometry(), QRect(505, 786 - 15 * (lines - 1), 430, 28 + 15 * (lines - 1)));
    QQuickItem* text = item("noticeText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), QString::fromStdString(refusal));
    EXPECT_FALSE(text->property("truncated").toBool()) << "cut on screen";
    EXPECT_LE(text->property("lineCount").toInt(), lines);
    const QRectF inside = rectOf("capsule").adjusted(8, 0, -8, 0);
    EXPECT_TRUE(inside.contains(rectOf("noticeText"))) << "the text stays inside the capsule";
    const auto heard = testing::ScreenReader::everything(view);
    EXPECT_TRUE(testing::ScreenReader::anyNamed(heard, refusal, QAccessible::StaticText))
        << "not said whole to a screen reader";
    savePicture("pill-refusal-no-private-folder.png");
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(FloatingPillViewTest, HoverRevealsTheControlsInTheGutter) {
    struct Case {
        const char* picture;
        Mode mode;
        bool finish;
    };
    const Case cases[] = {
        {"pill-recording-hover-hold.png", Mode::Hold, false},
        {"pill-recording-hover-toggle.png", Mode::Toggle, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        manager_->dismiss();
        pointer_.moveTo(5, 5);
        manager_->showRecording(c.mode, false);
        ASSERT_NE(run(), nullptr);
        hoverPill();
        run();
        settle();
        EXPECT_EQ(view_->geometry(), QRect(648, 786, 144, 28));
        EXPECT_EQ(rectOf("capsule"), QRectF(28, 0, 88, 28));
        // Each 22-wide control sits in its 28-wide gutter, 6 clear of the capsule.
        EXPECT_EQ(item("discardButton")->opacity(), 1);
        EXPECT_EQ(rectOf("discardButton"), QRectF(0, 3, 22, 22));
        EXPECT_EQ(item("finishButton")->opacity(), c.finish ? 1 : 0);
        // A hidden control keeps its place.
        EXPECT_EQ(item("finishButton")->x(), 122);
        EXPECT_EQ(item("finishButton")->y(), 3);
        EXPECT_EQ(item("discardButton")->property("toolTip").toString(), "Discard");
        EXPECT_EQ(item("finishButton")->property("toolTip").toString(), "Finish and transcribe");
        savePicture(c.picture);

        click("discardButton");
        click("finishButton");
        const std::vector<std::string> expected =
            c.finish ? std::vector<std::string>{"cancel", "stop"} : std::vector<std::string>{"cancel"};
        EXPECT_EQ(presses_, expected) << "a hidden control takes no clicks";
        presses_.clear();
    }
    // Away from the pill the controls hide (keeping their places) and the pill narrows.
    pointer_.moveTo(5, 5);
    main_.advance(0.3);
    run();
    settle();
    EXPECT_EQ(view_->geometry(), QRect(676, 786, 88, 28));
    EXPECT_EQ(item("discardButton")->opacity(), 0);
    EXPECT_EQ(item("discardButton")->scale(), 0.82);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(FloatingPillViewTest, TheLiveTranscriptSitsAboveTheCapsuleOrBelowItNearTheTop) {
    defaults_.set(RecordingOverlayManager::livePreviewStorageKey, true);
    const std::string words =
        "So the plan for next week is to finish the migration first, then look at the dashboards and the "
        "alerts before Thursday";
    struct Case {
        const char* picture;
        const char* position;
        QRect window;
        bool above;
    };
    const Case cases[] = {
        {"pill-transcript-above.png", "bottom", {530, 728, 380, 86}, true},
        {"pill-transcript-below.png", "top", {530, 56, 380, 86}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        defaults_.set(kPillPositionStorageKey, c.position);
        manager_->dismiss();
        manager_->showRecording(Mode::Toggle, false);
        ASSERT_NE(run(), nullptr);
        manager_->updatePartialTranscript(words);
        run();
        settle();
        EXPECT_EQ(view_->geometry(), c.window);
        ASSERT_TRUE(shows("liveTranscriptPanel"));
        const QRectF panel = rectOf("liveTranscriptPanel"), capsule = rectOf("capsule");
        EXPECT_EQ(panel, QRectF(0, c.above ? 0 : 34, 380, 52));
        EXPECT_EQ(capsule, QRectF(146, c.above ? 58 : 0, 88, 28));
        EXPECT_EQ(textOf("liveTranscriptText").toStdString(), words);
        // Two lines fit; the text is longer, so its beginning is cut off at the top.
        QQuickItem* text = item("liveTranscriptText");
        int lines = 0;
        QMetaObject::invokeMethod(text, "lineCount", Q_RETURN_ARG(int, lines));
        EXPECT_GE(lines, 3);
        EXPECT_EQ(rectOf("liveTranscriptText").height(), 33);
        savePicture(c.picture);
    }
    // An empty transcript takes the panel away again.
    manager_->updatePartialTranscript("");
    run();
    EXPECT_FALSE(shows("liveTranscriptPanel"));
    EXPECT_EQ(view_->geometry().height(), 28);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(FloatingPillViewTest, ANewLevelChangesTheBarsAndNothingElse) {
    manager_->showRecording(Mode::Hold, false);
    ASSERT_NE(run(), nullptr);
    settle();
    QQuickItem* waveform = item("waveform");
    ASSERT_NE(waveform, nullptr);
    EXPECT_EQ(waveform->height(), 14);

    // Every announcement of the model, counted.
    std::map<std::string, int> announced;
    std::vector<QMetaObject::Connection> listening;
    auto count = [&](auto signal, const char* name) {
        listening.push_back(QObject::connect(&model(), signal, [&announced, name] { ++announced[name]; }));
    };
    count(&PillViewModel::phaseChanged, "phase");
    count(&PillViewModel::contentChanged, "content");
    count(&PillViewModel::capsuleWidthChanged, "width");
    count(&PillViewModel::isCommandModeChanged, "edit mode");
    count(&PillViewModel::transcriptLayoutChanged, "transcript layout");
    count(&PillViewModel::partialTranscriptChanged, "transcript");
    count(&PillViewModel::controlsChanged, "controls");
    count(&PillViewModel::audioLevelChanged, "level");
    int resized = 0;
    listening.push_back(QObject::connect(view_, &QWindow::widthChanged, [&] { ++resized; }));

    const double restingCentre = waveform->property("audioLevel").toDouble();
    for (int i = 1; i <= 20; ++i) manager_->updateAudioLevel(static_cast<float>(i) / 20);
    main_.runPending();
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, (std::map<std::string, int>{{"level", 20}}));
    EXPECT_EQ(resized, 0);
    EXPECT_EQ(restingCentre, 0);
    EXPECT_NEAR(waveform->property("audioLevel").toDouble(), 1, 1e-6);

    // The bars follow on their springs, frame by frame; the centre stands highest.
    passFrames(1.0);
    double centre = 0, outer = 0;
    QMetaObject::invokeMethod(waveform, "barHeight", Q_RETURN_ARG(double, centre), Q_ARG(int, 4));
    QMetaObject::invokeMethod(waveform, "barHeight", Q_RETURN_ARG(double, outer), Q_ARG(int, 0));
    EXPECT_GE(centre, 9.4) << "a saturated centre bar stays in the top quarter";
    EXPECT_LE(centre, 12);
    EXPECT_LT(outer, centre - 3);
    savePicture("pill-recording-loud.png");
    for (auto& c : listening) QObject::disconnect(c);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(FloatingPillViewTest, IndicatorsFollowTheSharedClockOnlyWhileOnScreen) {
    EXPECT_FALSE(clock().isRunning());
    manager_->showInitializing(Mode::Hold, false);
    ASSERT_NE(run(), nullptr);
    EXPECT_TRUE(clock().isRunning());
    EXPECT_EQ(clock().subscriberCount(), 1);
    QQuickItem* dots = item("initializingDots");
    ASSERT_NE(dots, nullptr);
    int active = -1;
    QMetaObject::invokeMethod(dots, "activeDot", Q_RETURN_ARG(int, active));
    EXPECT_EQ(active, 0);
    passFrames(0.6);
    QMetaObject::invokeMethod(dots, "activeDot", Q_RETURN_ARG(int, active));
    EXPECT_EQ(active, 1) << "the bright dot moved on after half a second";

    manager_->showTranscribing();
    run();
    EXPECT_EQ(clock().subscriberCount(), 1) << "the dots left with their phase";
    QQuickItem* processing = item("processingIndicator");
    ASSERT_NE(processing, nullptr);
    double spinner = -1;
    QMetaObject::invokeMethod(processing, "spinnerOpacity", Q_RETURN_ARG(double, spinner));
    EXPECT_EQ(spinner, 0) << "bars first";
    passFrames(1.3);
    QMetaObject::invokeMethod(processing, "spinnerOpacity", Q_RETURN_ARG(double, spinner));
    EXPECT_EQ(spinner, 1) << "the spinner after a second";
    savePicture("pill-transcribing-spinner.png");

    // A toast has no indicator; a closed pill neither watches the pointer nor runs the clock.
    manager_->showError("Boom");
    run();
    EXPECT_EQ(clock().subscriberCount(), 0);
    EXPECT_FALSE(clock().isRunning());
    manager_->showRecording(Mode::Hold, false);
    run();
    EXPECT_TRUE(clock().isRunning());
    manager_->dismiss();
    main_.runPending();
    releaseClosedWindows();
    EXPECT_FALSE(clock().isRunning());
    EXPECT_EQ(clock().subscriberCount(), 0);
    EXPECT_EQ(pointer_.watchCount(), 0u);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(FloatingPillViewTest, ThePillTakesClicksOnlyWhileItOffersAControl) {
    struct Case {
        const char* name;
        std::function<void()> show;
        bool clickThrough;
    };
    const Case cases[] = {
        {"initializing", [&] { manager_->showInitializing(Mode::Hold, false); }, true},
        {"recording", [&] { manager_->transitionToRecording(Mode::Hold, false); }, false},
        {"transcribing", [&] { manager_->showTranscribing(); }, true},
        {"a toast", [&] { manager_->showError("Boom"); }, true},
        {"the update button", [&] { manager_->showUpdateAvailable("3.2.0"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        ASSERT_NE(run(), nullptr);
        EXPECT_EQ(view_->flags().testFlag(Qt::WindowTransparentForInput), c.clickThrough);
    }
    settle();
    click("updateButton");
    EXPECT_EQ(presses_, std::vector<std::string>{"update"});
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// A screen reader finds each notice of the pill in the window's accessibility tree, as the pill says it.
TEST_F(FloatingPillViewTest, AScreenReaderFindsEachNotice) {
    testing::ScreenReader reader;
    const struct {
        const char* what;
        std::function<void()> show;
        std::string text;
    } cases[] = {
        {"error", [&] { manager_->showError("Microphone unavailable"); }, "Microphone unavailable"},
        {"basic cleanup",
         [&] {
             manager_->showBasicCleanupNotice("The language model is still downloading — used Basic cleanup");
         },
         "The language model is still downloading — used Basic cleanup"},
        {"dismissed", [&] { manager_->showDismissedHint(); }, "Dismissed — recover from the Dashboard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager_->dismiss();
        c.show();
        QQuickView* view = run();
        ASSERT_NE(view, nullptr);
        settle();
        const auto heard = testing::ScreenReader::everything(view);
        EXPECT_TRUE(testing::ScreenReader::anyNamed(heard, c.text, QAccessible::StaticText))
            << "the notice is not in the accessibility tree";
    }
}

} // namespace
} // namespace talvora
