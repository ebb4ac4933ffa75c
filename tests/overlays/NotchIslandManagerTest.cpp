#include "overlays/NotchIslandManager.h"

#include "foundation/ManualScheduler.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsStore.h"
#include "overlays/FakeIslandPanel.h"
#include "overlays/IslandGeometry.h"
#include "overlays/NotchIslandVariant.h"
#include "overlays/OverlayScreen.h"
#include "overlays/OverlayStyle.h"
#include "platform/fake/FakeGlobalPointer.h"
#include "platform/fake/FakeScreens.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::FakeIslandPanel;
using testing::FakeIslandPanels;
using Kind = NotchIslandPhase::Kind;
using Curve = IslandPanel::Curve;

// The island on one 1440 × 900 display with a 30-high top bar and no camera housing, in the "notch"
// style and the island variant; virtual time, fake windows, the pointer far below the island.
class NotchIslandManagerTest : public ::testing::Test {
public:
    NotchIslandManagerTest() {
        defaults.set(kOverlayStyleStorageKey, std::string("notch"));
        screens.list = {FakeScreens::make(1, 0, 0, 1440, 900, 30, 0, true)};
        pointer.location = ScreenPoint{700, 600};
        makeManager();
    }

    void makeManager() {
        manager = std::make_unique<NotchIslandManager>(NotchIslandManager::Services{
            main, defaults, screens, pointer, &notifications, panels.factory(),
            // 6 per byte, so banner widths are easy to tell.
            [](std::string_view text) { return 6.0 * static_cast<double>(text.size()); }});
        manager->onCancelDictation = [this] { calls.push_back("cancel"); };
        manager->onFinishDictation = [this] { calls.push_back("finish"); };
        manager->onUpdatePressed = [this] { calls.push_back("update"); };
    }

    const NotchIslandModel& model() const { return manager->model(); }
    Kind phase() const { return model().phase().kind; }
    FakeIslandPanel::Record& panel() { return panels.last(); }
    // Moves virtual time to just after `t` seconds from the start of the test, so that what falls due
    // at t has run.
    void at(double t) {
        ASSERT_GE(t + 1e-9, main.now());
        main.advance(t + 1e-9 - main.now());
    }
    // The pointer onto the island (its area as the manager watches it) and away again; the reports
    // are handled on the main loop.
    void enter() {
        const ScreenRect r = manager->islandScreenRect(screens.list.front());
        pointer.moveTo(r.x + r.width / 2, r.y + r.height / 2);
        main.runPending();
    }
    void leave() {
        pointer.moveTo(700, 600);
        main.runPending();
    }
    void dictate(bool canFinish = false) {
        manager->showDictating([] { return 0.5f; }, canFinish);
    }

    ManualScheduler main;
    SettingsStore defaults;
    FakeScreens screens;
    FakeGlobalPointer pointer;
    NotificationCenter notifications{main};
    FakeIslandPanels panels;
    std::unique_ptr<NotchIslandManager> manager;
    std::vector<std::string> calls;
};

TEST_F(NotchIslandManagerTest, StartShowsTheRestingIslandAtTheTopCentre) {
    // A new model: the resting island, no housing and a 24-high band until the first render.
    EXPECT_FALSE(manager->hasPanel());
    EXPECT_EQ(phase(), Kind::Idle);
    EXPECT_FALSE(model().hasNotch());
    EXPECT_EQ(model().notchWidth(), 0);
    EXPECT_EQ(model().menuBarHeight(), 24);
    EXPECT_EQ(model().color(), rgb(NotchColor::Green));
    manager->start();
    ASSERT_EQ(panels.made.size(), 1u);
    EXPECT_EQ(panel().mounts, 1);
    EXPECT_EQ(panel().model, &model());
    // 132 wide without a housing, as high as the 30-high top bar, hanging from the top edge.
    EXPECT_EQ(panel().frame(), (ScreenRect{720 - 66, 0, 132, 30}));
    EXPECT_EQ(panel().alpha, 0);
    EXPECT_EQ(panel().fades, (std::vector<FakeIslandPanel::Fade>{{1, 0.22, Curve::EaseOut}}));
    EXPECT_EQ(panel().timesOrderedFront, 1);
    EXPECT_TRUE(panel().ignoresMouse());
    EXPECT_FALSE(model().hasNotch());
    EXPECT_EQ(model().menuBarHeight(), 30);
    EXPECT_EQ(model().notchWidth(), 0);
    // The pointer is watched over the island, reaching 2 above the top edge.
    EXPECT_TRUE(manager->isWatchingPointer());
    EXPECT_EQ(manager->islandScreenRect(screens.list.front()), (ScreenRect{654, -2, 132, 32}));

    // Starting again reuses the window.
    manager->start();
    EXPECT_EQ(panels.made.size(), 1u);
    EXPECT_EQ(panel().alpha, 1);
}

TEST_F(NotchIslandManagerTest, OnlyTheNotchStyleShowsTheIsland) {
    defaults.set(kOverlayStyleStorageKey, std::string("pill"));
    manager->start();
    dictate();
    manager->showError("x");
    manager->showCopyPrompt("text", CopyPromptReason::NoEditableField, std::nullopt);
    EXPECT_TRUE(panels.made.empty());
    EXPECT_EQ(phase(), Kind::Idle);

    defaults.set(kOverlayStyleStorageKey, std::string("notch"));
    manager->refreshSettings(); // no window yet: starts
    ASSERT_TRUE(manager->hasPanel());
    dictate();
    ASSERT_EQ(phase(), Kind::Dictating);

    // Moving away from the style closes the window at once; the dictation still ends cleanly.
    defaults.set(kOverlayStyleStorageKey, std::string("menu_bar_only"));
    manager->refreshSettings();
    EXPECT_TRUE(panel().closed);
    EXPECT_FALSE(manager->hasPanel());
    EXPECT_FALSE(manager->isWatchingPointer());
    EXPECT_FALSE(manager->isElapsedTimerRunning());
    manager->endDictation();
    EXPECT_EQ(phase(), Kind::Idle);
    EXPECT_EQ(panels.made.size(), 1u);
}

TEST_F(NotchIslandManagerTest, ColourAndVariantAreReadFromTheSettings) {
    manager->start();
    defaults.set(kNotchColorStorageKey, std::string("teal"));
    defaults.set(kNotchStyleStorageKey, std::string("minimalist"));
    EXPECT_EQ(model().variant(), NotchIslandVariant::Island) << "read at the next render";
    manager->refreshSettings();
    EXPECT_EQ(manager->color(), NotchColor::Teal);
    EXPECT_EQ(model().color(), rgb(NotchColor::Teal));
    EXPECT_EQ(model().variant(), NotchIslandVariant::Minimalist);
    dictate();
    EXPECT_EQ(panel().frame().width, 40 + 2 * 58);
}

TEST_F(NotchIslandManagerTest, CameraHousingMeasuresComeFromTheDisplay) {
    // A 1512-wide display whose housing is 32 deep with 650 of menu bar on either side.
    ScreenInfo housing = FakeScreens::make(7, 0, 0, 1512, 982, 24, 0, true);
    housing.safeAreaTopInset = 32;
    housing.auxiliaryTopLeftArea = ScreenRect{0, 0, 650, 32};
    housing.auxiliaryTopRightArea = ScreenRect{862, 0, 650, 32};
    screens.list = {housing};
    manager->start();
    EXPECT_TRUE(model().hasNotch());
    EXPECT_EQ(model().notchWidth(), 212);
    EXPECT_EQ(model().menuBarHeight(), 32);
    EXPECT_EQ(panel().frame(), (ScreenRect{756 - 106, 0, 212, 32}));
    dictate();
    EXPECT_EQ(panel().frame().width, 212 + 2 * 62);

    // A housing that does not say where its sides are: the island keeps the 40-wide centre.
    housing.auxiliaryTopRightArea.reset();
    screens.change({housing});
    EXPECT_TRUE(model().hasNotch());
    EXPECT_EQ(model().notchWidth(), 0);
    EXPECT_EQ(panel().frame(), (ScreenRect{756 - 82, 0, 164, 32})) << "re-placed without animation";
}

TEST_F(NotchIslandManagerTest, ScreenChangesReplaceOnlyAShownIsland) {
    screens.notifyChanged();
    EXPECT_TRUE(panels.made.empty()) << "a change never brings up the island";
    manager->start();
    const size_t fadesBefore = panel().fades.size();
    const int frontBefore = panel().timesOrderedFront;

    // The display moves, shrinks and gets a deeper top band: the island follows at once, as high as
    // the new band, in the same window and without a new fade.
    screens.change({FakeScreens::make(2, 100, 0, 1000, 800, 40, 0, true)});
    EXPECT_EQ(panel().frame(), (ScreenRect{600 - 66, 0, 132, 40}));
    EXPECT_EQ(model().menuBarHeight(), 40);
    EXPECT_EQ(panels.made.size(), 1u);
    EXPECT_EQ(panel().fades.size(), fadesBefore);
    EXPECT_EQ(panel().alpha, 1);
    EXPECT_EQ(panel().timesOrderedFront, frontBefore + 1);

    // Without any display the island keeps its place, and nothing breaks.
    screens.change({});
    dictate();
    EXPECT_EQ(phase(), Kind::Dictating);
    EXPECT_EQ(panel().frame(), (ScreenRect{600 - 66, 0, 132, 40}));

    // Once the window is closed, changes leave it closed.
    defaults.set(kOverlayStyleStorageKey, std::string("pill"));
    manager->refreshSettings();
    screens.change({FakeScreens::make(1, 0, 0, 1440, 900, 30, 0, true)});
    EXPECT_FALSE(manager->hasPanel());
    EXPECT_EQ(panels.made.size(), 1u);
}

TEST_F(NotchIslandManagerTest, UnpluggingTheChosenDisplayMovesTheIslandAndItsPointerArea) {
    // The island on a second display, to the right of the first, named in the settings.
    const ScreenInfo first = FakeScreens::make(1, 0, 0, 1440, 900, 30, 0, true);
    const ScreenInfo second = FakeScreens::make(2, 1440, 0, 1920, 1080, 25);
    screens.list = {first, second};
    defaults.set(OverlayScreen::displayIDStorageKey, 2);
    manager->start();
    dictate(); // 164 wide
    EXPECT_EQ(panel().frame(), (ScreenRect{1440 + 960 - 82, 0, 164, 25}));

    // Shrinking leaves the window wide until it settles; the display goes away before that.
    manager->showError("Microphone unavailable");
    manager->showTranscribing();
    ASSERT_EQ(panel().frame().width, 380);
    screens.change({first});
    EXPECT_EQ(panel().frame(), (ScreenRect{720 - 84, 0, 168, 30})) << "placed at once, at its final size";
    const size_t framesAfterChange = panel().frames.size();
    at(1);
    EXPECT_EQ(panel().frames.size(), framesAfterChange) << "the pending settle was dropped";

    // The watched area moved with the island: the pointer on its new place is inside.
    EXPECT_EQ(manager->islandScreenRect(first), (ScreenRect{720 - 84, -2, 168, 32}));
    pointer.moveTo(720, 10);
    main.runPending();
    EXPECT_TRUE(manager->isPointerInside());
    EXPECT_FALSE(panel().ignoresMouse());
}

TEST_F(NotchIslandManagerTest, AGoneControllerNoLongerWatchesTheDisplays) {
    manager->start();
    EXPECT_EQ(screens.observerCount(), 1u);
    manager.reset();
    EXPECT_EQ(screens.observerCount(), 0u);
    screens.change({FakeScreens::make(2, 0, 0, 800, 600)});
    EXPECT_TRUE(panels.last().closed);
}

TEST_F(NotchIslandManagerTest, DictationFromRestAppearsAtOnceAndCountsItsTime) {
    manager->start();
    std::vector<bool> drawnWithoutAnimation;
    Connection watch = panel().model->phase.observe(
        [&](const NotchIslandPhase&) { drawnWithoutAnimation.push_back(model().animationsDisabled); });
    defaults.set(NotchIslandManager::livePreviewStorageKey, true);
    dictate(true);
    EXPECT_EQ(drawnWithoutAnimation, std::vector<bool>{true});
    EXPECT_FALSE(model().animationsDisabled);
    EXPECT_TRUE(model().canFinish());
    EXPECT_TRUE(model().livePreviewEnabled);
    ASSERT_TRUE(model().levelProvider);
    EXPECT_EQ(model().levelProvider(), 0.5f);
    // The window takes the live-preview width at once and fades back in.
    EXPECT_EQ(panel().frame(), (ScreenRect{720 - 178, 0, 356, 30}));
    EXPECT_EQ(panel().alpha, 0);
    EXPECT_EQ(panel().fades.back(), (FakeIslandPanel::Fade{1, 0.18, Curve::EaseOut}));

    // Elapsed time: whole seconds, from the start of the dictation.
    EXPECT_TRUE(manager->isElapsedTimerRunning());
    EXPECT_EQ(model().elapsedText(), "0:00");
    at(0.9);
    EXPECT_EQ(model().elapsedText(), "0:00");
    at(59.9);
    EXPECT_EQ(model().elapsedText(), "0:59");
    at(60);
    EXPECT_EQ(model().elapsedText(), "1:00");
    at(3600);
    EXPECT_EQ(model().elapsedText(), "1:00:00");

    // Live text while dictating only.
    manager->updateLiveTranscript("hello");
    EXPECT_EQ(model().liveText(), "hello");
    manager->showTranscribing();
    manager->updateLiveTranscript("hello world");
    EXPECT_EQ(model().liveText(), "hello");
    EXPECT_FALSE(manager->isElapsedTimerRunning());
    EXPECT_EQ(model().elapsedText(), "");
    EXPECT_FALSE(model().levelProvider);
    at(3610);
    EXPECT_EQ(model().elapsedText(), "") << "no tick after the timer stopped";
}

TEST_F(NotchIslandManagerTest, LivePreviewIsTheSettingAtTheStartOfTheDictation) {
    manager->start();
    dictate();
    defaults.set(NotchIslandManager::livePreviewStorageKey, true);
    manager->updateLiveTranscript("ignored");
    EXPECT_EQ(model().liveText(), "");
    EXPECT_FALSE(model().livePreviewEnabled);
    EXPECT_EQ(panel().frame().width, 40 + 2 * 62);
}

TEST_F(NotchIslandManagerTest, AnimatedSizeChangesLeaveRoomAndSettleLater) {
    manager->start();
    dictate(); // 164 wide
    const int framesBefore = static_cast<int>(panel().frames.size());
    manager->showError("Microphone unavailable"); // grows to the banner's minimum of 380
    EXPECT_EQ(panel().frame(), (ScreenRect{720 - 190, 0, 380, 30}));
    EXPECT_EQ(static_cast<int>(panel().frames.size()), framesBefore + 1) << "growing needs no settling";

    // Shrinking: the window stays large enough for both sizes and settles 0.42 s later.
    manager->showTranscribing(); // 40 + 2 × 64 = 168
    EXPECT_EQ(panel().frame(), (ScreenRect{720 - 190, 0, 380, 30}));
    at(0.41);
    EXPECT_EQ(panel().frame().width, 380);
    at(0.42);
    EXPECT_EQ(panel().frame(), (ScreenRect{720 - 84, 0, 168, 30}));

    // A later change replaces a pending settle.
    manager->showError("x");
    at(0.5);
    manager->showCleaningUp(); // settles at 0.92 …
    at(0.6);
    manager->showTranscribing(); // … no longer: at 1.02
    at(0.95);
    EXPECT_EQ(panel().frame().width, 380);
    at(1.02);
    EXPECT_EQ(panel().frame().width, 168);
}

TEST_F(NotchIslandManagerTest, ErrorsShowTrimmedAndGoBackToRestAfterFourSeconds) {
    manager->start();
    manager->showError("  \n\t ");
    EXPECT_EQ(model().phase(), NotchIslandPhase::error("Something went wrong"));
    at(1);
    manager->showError("\n  Microphone unavailable for dictation \n");
    EXPECT_EQ(model().phase(), NotchIslandPhase::error("Microphone unavailable for dictation"));
    // The banner fits the message: 6 × 36 and 26 of margins on each side of the 40 centre.
    EXPECT_EQ(panel().frame().width, 2 * (216 + 26) + 40);

    // The second error restarted the four seconds.
    at(4.9);
    EXPECT_EQ(phase(), Kind::Error);
    at(5.0);
    EXPECT_EQ(phase(), Kind::Idle);

    // Another phase in between keeps its place.
    manager->showError("again");
    at(6);
    manager->showTranscribing();
    at(20);
    EXPECT_EQ(phase(), Kind::Transcribing);
}

// A dictation's notice takes the banner's place but is said whole: it wraps within the widest banner,
// which grows a line at a time, and stays the time it was given. An error after it is one line again.
TEST_F(NotchIslandManagerTest, NoticesWrapInTheBannerAndStayTheirOwnTime) {
    manager->start();
    // 6 per byte: 76 bytes are 456 wide; the text column beside the 40 centre of a 560 banner is 234.
    const std::string notice = "Settings not saved: the disk is full. Not saved to history: the disk is full";
    struct Case {
        const char* variant;
        size_t lines;
        IslandSize size;
    };
    const Case cases[] = {
        {"minimalist", 2, {560, 30 + 15}},
        {"island", 2, {560, 30 + 15}},
        // The dropdown pill's text column is 506: one line, below the band.
        {"dropdownPill", 1, {456 + 54, 30 + 34}},
    };
    double t = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        defaults.set(kNotchStyleStorageKey, std::string(c.variant));
        manager->showNotice(notice, 5.0);
        EXPECT_EQ(model().phase(), NotchIslandPhase::error(notice));
        EXPECT_TRUE(model().messageWraps());
        const IslandLayoutInput in = IslandGeometry::layoutInput(
            model(), [](std::string_view text) { return 6.0 * static_cast<double>(text.size()); });
        EXPECT_EQ(in.errorLines, c.lines);
        EXPECT_EQ(IslandGeometry::islandSize(in), c.size);
        at(t + 4.9);
        EXPECT_EQ(phase(), Kind::Error) << "an error would have gone after four seconds";
        at(t + 5.0);
        EXPECT_EQ(phase(), Kind::Idle);
        t += 5.0;
    }

    defaults.set(kNotchStyleStorageKey, std::string("island"));
    manager->showNotice(notice, 5.0);
    manager->showError(notice);
    EXPECT_FALSE(model().messageWraps());
    EXPECT_EQ(IslandGeometry::islandSize(IslandGeometry::layoutInput(model())), (IslandSize{560, 30}));
}

TEST_F(NotchIslandManagerTest, LongErrorsAreShownWholeInTheWidestBanner) {
    manager->start();
    const std::string message(300, 'e');
    manager->showError(message);
    EXPECT_EQ(model().phase().text, message);
    EXPECT_EQ(panel().frame().width, 560);
}

TEST_F(NotchIslandManagerTest, CopyCardForAMissingFieldFadesAndEndsTheDictation) {
    manager->start();
    dictate();
    const CopyPromptApp app{"org.example.editor", "Editor"};
    manager->showCopyPrompt("\n  the dictated text  \n", CopyPromptReason::NoEditableField, app);
    EXPECT_EQ(phase(), Kind::CopyPrompt);
    EXPECT_EQ(model().copyText(), "the dictated text");
    EXPECT_EQ(model().copyApp(), app);
    // 376 × (30 + 232), with a 28 margin beside and below.
    EXPECT_EQ(panel().frame(), (ScreenRect{720 - 216, 0, 432, 290}));

    at(3.99);
    EXPECT_EQ(panel().targetAlpha(), 1);
    at(4);
    EXPECT_EQ(panel().fades.back(), (FakeIslandPanel::Fade{0, 0.45, Curve::EaseInOut}));
    EXPECT_EQ(phase(), Kind::CopyPrompt);
    at(4.45);
    EXPECT_EQ(phase(), Kind::Idle);
    EXPECT_EQ(model().copyText(), "");
    EXPECT_FALSE(model().copyApp().has_value());
}

// The card offered while our tray menu is open waits for the menu to close before its 4 s begin.
TEST_F(NotchIslandManagerTest, ACopyCardUnderOurOpenMenuFadesOnlyAfterTheMenuClosed) {
    bool menuOpen = true;
    manager->isOutOfSight = [&menuOpen] { return menuOpen; };
    manager->start();
    dictate();
    manager->showCopyPrompt("the dictated text", CopyPromptReason::NotTypedThere, std::nullopt);
    at(30);
    EXPECT_EQ(phase(), Kind::CopyPrompt);
    EXPECT_EQ(panel().targetAlpha(), 1);
    menuOpen = false;
    at(33.99);
    EXPECT_EQ(panel().targetAlpha(), 1) << "seen at most a quarter second after the close, then 4 s";
    at(34.25);
    EXPECT_EQ(panel().fades.back(), (FakeIslandPanel::Fade{0, 0.45, Curve::EaseInOut}));
    at(34.7);
    EXPECT_EQ(phase(), Kind::Idle);
}

TEST_F(NotchIslandManagerTest, CopyCardForLostAccessibilityStaysAndABlankCardEndsTheDictation) {
    manager->start();
    manager->showCopyPrompt("text", CopyPromptReason::AccessibilityLost, std::nullopt);
    at(60);
    EXPECT_EQ(phase(), Kind::CopyPrompt);
    EXPECT_EQ(model().copyReason(), CopyPromptReason::AccessibilityLost);

    dictate();
    manager->showCopyPrompt(" \n ", CopyPromptReason::NoEditableField, std::nullopt);
    EXPECT_EQ(phase(), Kind::Idle);
    EXPECT_EQ(model().copyReason(), CopyPromptReason::NoEditableField);
}

TEST_F(NotchIslandManagerTest, HoveringAFadingCopyCardKeepsIt) {
    manager->start();
    manager->showCopyPrompt("text", CopyPromptReason::NoEditableField, std::nullopt);
    at(4.2); // fading
    enter();
    EXPECT_TRUE(model().hovering());
    EXPECT_EQ(panel().targetAlpha(), 1);
    EXPECT_FALSE(panel().ignoresMouse());
    at(9);
    EXPECT_EQ(phase(), Kind::CopyPrompt) << "the fade's end no longer ends the dictation";

    // Leaving: 0.28 s to collapse, then the card's four seconds again.
    leave();
    at(9.27);
    EXPECT_TRUE(model().hovering());
    at(9.28);
    EXPECT_FALSE(model().hovering());
    at(13.27);
    EXPECT_EQ(panel().targetAlpha(), 1);
    at(13.28);
    EXPECT_EQ(panel().targetAlpha(), 0);
    at(13.73);
    EXPECT_EQ(phase(), Kind::Idle);
}

TEST_F(NotchIslandManagerTest, AfterCopyingTheCardClosesEvenWhenHovered) {
    manager->start();
    manager->showCopyPrompt("text", CopyPromptReason::AccessibilityLost, std::nullopt);
    enter();
    at(1);
    model().onCopyTap();
    EXPECT_TRUE(manager->isClosingAfterCopy());
    // Moving on the card does not hold it any more.
    leave();
    enter();
    at(1.5);
    EXPECT_EQ(panel().fades.back(), (FakeIslandPanel::Fade{0, 0.45, Curve::EaseInOut}));
    at(1.94);
    EXPECT_EQ(phase(), Kind::CopyPrompt);
    at(1.95);
    EXPECT_EQ(phase(), Kind::Idle);
    EXPECT_FALSE(manager->isClosingAfterCopy());

    // The copy tap does nothing outside the copy card.
    model().onCopyTap();
    EXPECT_FALSE(manager->isClosingAfterCopy());
}

TEST_F(NotchIslandManagerTest, ANewCopyCardIsNotEndedByThePreviousCardsFade) {
    manager->start();
    manager->showCopyPrompt("first", CopyPromptReason::NoEditableField, std::nullopt);
    at(4.2); // the first card is fading
    manager->showCopyPrompt("second", CopyPromptReason::NoEditableField, std::nullopt);
    EXPECT_EQ(panel().targetAlpha(), 1);
    at(4.5);
    EXPECT_EQ(phase(), Kind::CopyPrompt);
    EXPECT_EQ(model().copyText(), "second");
    at(8.2);
    EXPECT_EQ(panel().targetAlpha(), 0) << "the second card fades on its own schedule";
    at(8.65);
    EXPECT_EQ(phase(), Kind::Idle);

    // The same after a copy: the first card's close-after-copy does not close the second.
    manager->showCopyPrompt("third", CopyPromptReason::AccessibilityLost, std::nullopt);
    model().onCopyTap();
    manager->showCopyPrompt("fourth", CopyPromptReason::AccessibilityLost, std::nullopt);
    at(20);
    EXPECT_EQ(model().copyText(), "fourth");
}

TEST_F(NotchIslandManagerTest, HoverWidensTheIslandAndTheStripExpandsIt) {
    manager->recentTranscriptsProvider = [] { return std::vector<std::string>{"1", "2", "3", "4", "5"}; };
    manager->start();
    enter();
    EXPECT_TRUE(model().hovering());
    EXPECT_EQ(panel().frame().width, 40 + 2 * 138);
    EXPECT_FALSE(panel().ignoresMouse());

    model().onStripTap();
    EXPECT_TRUE(model().expanded());
    EXPECT_EQ(model().recent(), (std::vector<std::string>{"1", "2", "3"}));
    // 376 × (30 + 320), with the margin.
    EXPECT_EQ(panel().frame(), (ScreenRect{720 - 216, 0, 432, 378}));

    // Leaving collapses the hover after 0.28 s and the expansion 1.5 s after that.
    leave();
    at(0.28);
    EXPECT_FALSE(model().hovering());
    EXPECT_TRUE(model().expanded());
    at(1.77);
    EXPECT_TRUE(model().expanded());
    at(1.78);
    EXPECT_FALSE(model().expanded());

    // Coming back in time keeps it open.
    enter();
    model().onStripTap();
    leave();
    at(2.1);
    enter();
    at(10);
    EXPECT_TRUE(model().expanded());

    // A click outside closes it; a tap on the strip toggles it.
    model().onStripTap();
    EXPECT_FALSE(model().expanded());
    model().onStripTap();
    leave();
    pointer.pressLeft();
    main.runPending();
    EXPECT_FALSE(model().expanded());
}

TEST_F(NotchIslandManagerTest, ThePhaseDecidesWhatAStripTapDoes) {
    manager->start();
    manager->showError("x");
    model().onStripTap();
    EXPECT_FALSE(model().expanded());
    manager->showCopyPrompt("text", CopyPromptReason::NoEditableField, std::nullopt);
    model().onStripTap();
    EXPECT_FALSE(model().expanded());
    manager->showUpdateAvailable("2.0");
    EXPECT_EQ(model().phase(), NotchIslandPhase::updateAvailable("2.0"));
    EXPECT_EQ(manager->islandSize(), (IslandSize{40 + 276, 30}));
    model().onStripTap();
    EXPECT_EQ(calls, std::vector<std::string>{"update"});
    EXPECT_FALSE(model().expanded());

    // Dictating expands (no recent transcripts without a provider); a phase change collapses; only the
    // island variant expands.
    dictate();
    model().onStripTap();
    EXPECT_TRUE(model().expanded());
    EXPECT_TRUE(model().recent().empty());
    EXPECT_EQ(manager->islandSize(), (IslandSize{376, 30 + 188}));
    manager->showError("boom");
    EXPECT_FALSE(model().expanded());
    defaults.set(kNotchStyleStorageKey, std::string("minimalist"));
    manager->showTranscribing();
    model().onStripTap();
    EXPECT_FALSE(model().expanded());
}

TEST_F(NotchIslandManagerTest, DiscardAndFinishFollowTheDictationOrTheMeeting) {
    manager->start();
    model().onDiscardTap();
    model().onFinishTap();
    EXPECT_TRUE(calls.empty());
    dictate(true);
    model().onDiscardTap();
    model().onFinishTap();
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel", "finish"}));

    calls.clear();
    double meetingSeconds = 65;
    manager->showMeetingRecording([&] { return meetingSeconds; }, [] { return 0.25f; },
                                  [this] { calls.push_back("meeting finish"); },
                                  [this] { calls.push_back("meeting discard"); });
    EXPECT_EQ(phase(), Kind::MeetingRecording);
    EXPECT_EQ(model().elapsedText(), "1:05");
    int elapsedWrites = 0;
    Connection counting = panel().model->elapsedText.observe([&](const std::string&) { ++elapsedWrites; });
    at(3);
    EXPECT_EQ(elapsedWrites, 0) << "ticks that change nothing store nothing";
    meetingSeconds = 3661;
    at(4);
    EXPECT_EQ(model().elapsedText(), "1:01:01");
    EXPECT_EQ(elapsedWrites, 1);
    EXPECT_EQ(model().levelProvider(), 0.25f);
    EXPECT_EQ(panel().frame().width, 40 + 2 * 76);
    model().onDiscardTap();
    model().onFinishTap();
    EXPECT_EQ(calls, (std::vector<std::string>{"meeting discard", "meeting finish"}));

    manager->endMeetingRecording();
    EXPECT_EQ(phase(), Kind::Idle);
    EXPECT_EQ(model().elapsedText(), "");
}

TEST_F(NotchIslandManagerTest, EndingAMeetingDuringADictationOnlyForgetsTheMeeting) {
    manager->start();
    manager->showMeetingRecording(
        nullptr, nullptr, [this] { calls.push_back("meeting finish"); }, nullptr);
    EXPECT_EQ(model().elapsedText(), "0:00") << "no elapsed provider counts as 0";
    dictate();
    manager->endMeetingRecording();
    EXPECT_EQ(phase(), Kind::Dictating);
    manager->showMeetingRecording(nullptr, nullptr, nullptr, nullptr);
    model().onFinishTap();
    EXPECT_TRUE(calls.empty()) << "the earlier meeting's finish was forgotten";
}

TEST_F(NotchIslandManagerTest, QuickActionsCollapseAndFallBackToNotifications) {
    std::vector<std::string> posted;
    Connection dashboard = notifications.observe(
        "showDashboard", [&](const Notification&) { posted.push_back("showDashboard"); });
    Connection meeting = notifications.observe("talvoraStartMeetingRecording", [&](const Notification&) {
        posted.push_back("talvoraStartMeetingRecording");
    });
    manager->start();
    model().onStripTap();
    ASSERT_TRUE(model().expanded());
    model().onAction(NotchQuickAction::Dashboard);
    EXPECT_FALSE(model().expanded());
    model().onAction(NotchQuickAction::MeetingRecording);
    model().onAction(NotchQuickAction::NewDictation); // unset: nothing
    model().onAction(NotchQuickAction::Transforms);
    main.runPending();
    EXPECT_EQ(posted, (std::vector<std::string>{"showDashboard", "talvoraStartMeetingRecording"}));

    manager->onOpenDashboard = [this] { calls.push_back("dashboard"); };
    manager->onToggleMeetingRecording = [this] { calls.push_back("meeting"); };
    manager->onNewDictation = [this] { calls.push_back("new"); };
    manager->onOpenTransforms = [this] { calls.push_back("transforms"); };
    for (NotchQuickAction action : kAllNotchQuickActions) model().onAction(action);
    main.runPending();
    EXPECT_EQ(calls, (std::vector<std::string>{"meeting", "new", "dashboard", "transforms"}));
    EXPECT_EQ(posted.size(), 2u);

    // Key caps come from the provider, when there is one.
    EXPECT_EQ(model().keybindHint(NotchQuickAction::NewDictation), std::nullopt);
    manager->keybindHintProvider = [](NotchQuickAction a) -> std::optional<std::string> {
        if (a == NotchQuickAction::NewDictation) return "⌥Space";
        return std::nullopt;
    };
    EXPECT_EQ(model().keybindHint(NotchQuickAction::NewDictation), "⌥Space");
    EXPECT_EQ(model().keybindHint(NotchQuickAction::Dashboard), std::nullopt);
}

TEST_F(NotchIslandManagerTest, TheCopyCardsButtonsReachTheirHandlers) {
    std::vector<CopyPromptApp> taught;
    manager->start();
    manager->showCopyPrompt("text", CopyPromptReason::AccessibilityLost, std::nullopt);
    model().onRegrantTap();
    model().onAlwaysPasteTap(CopyPromptApp{"a", "A"});
    manager->onRegrantAccessibility = [this] { calls.push_back("regrant"); };
    manager->onAllowTyping = [this] { calls.push_back("allowTyping"); };
    manager->onAlwaysPasteInApp = [&](const CopyPromptApp& app) { taught.push_back(app); };
    model().onRegrantTap();
    model().onAlwaysPasteTap(CopyPromptApp{"org.example.editor", "Editor"});
    // The card for refused typing asks the desktop again, and waits like the accessibility card.
    manager->showCopyPrompt("text", CopyPromptReason::TypingNotAllowed, std::nullopt);
    model().onRegrantTap();
    at(60);
    EXPECT_EQ(phase(), Kind::CopyPrompt);
    EXPECT_EQ(calls, (std::vector<std::string>{"regrant", "allowTyping"}));
    EXPECT_EQ(taught, (std::vector<CopyPromptApp>{{"org.example.editor", "Editor"}}));
}

TEST_F(NotchIslandManagerTest, TheDropdownPillFadesOutAtRestUnlessADictationComesBack) {
    defaults.set(kNotchStyleStorageKey, std::string("dropdownPill"));
    manager->start();
    EXPECT_TRUE(panels.made.empty()) << "the pill is not shown at rest";

    dictate();
    ASSERT_EQ(panels.made.size(), 1u);
    // 168 × (30 + 34), with the margin.
    EXPECT_EQ(panel().frame(), (ScreenRect{720 - 112, 0, 224, 92}));
    manager->endDictation();
    EXPECT_EQ(panel().fades.back(), (FakeIslandPanel::Fade{0, 0.18, Curve::EaseIn}));
    EXPECT_TRUE(panel().ignoresMouse());
    EXPECT_FALSE(manager->isWatchingPointer());
    at(0.1);
    dictate();
    EXPECT_EQ(panel().alpha, 0);
    EXPECT_EQ(panel().fades.back(), (FakeIslandPanel::Fade{1, 0.18, Curve::EaseOut}));
    at(1);
    EXPECT_TRUE(manager->hasPanel()) << "the new dictation kept the window";
    EXPECT_EQ(panels.made.size(), 1u);

    manager->endDictation();
    at(1.17);
    EXPECT_TRUE(manager->hasPanel());
    at(1.18);
    EXPECT_FALSE(manager->hasPanel());
    EXPECT_TRUE(panel().closed);
}

// The minimalist band at rest has nothing to show or to answer: without a camera housing to blend into
// it would only be a black band over a maximised window's title bar, so it leaves the screen like the
// dropdown pill. In a housing it stays, as on the displays it was drawn for.
TEST_F(NotchIslandManagerTest, TheMinimalistBandRestsHiddenUnlessACameraHousingHoldsIt) {
    defaults.set(kNotchStyleStorageKey, std::string("minimalist"));
    manager->start();
    EXPECT_TRUE(panels.made.empty()) << "nothing at rest without a housing";

    dictate();
    ASSERT_EQ(panels.made.size(), 1u);
    EXPECT_EQ(panel().frame().width, 40 + 2 * 58);
    manager->endDictation();
    EXPECT_EQ(panel().fades.back(), (FakeIslandPanel::Fade{0, 0.18, Curve::EaseIn}));
    EXPECT_FALSE(manager->isWatchingPointer());
    at(1);
    EXPECT_FALSE(manager->hasPanel());
    EXPECT_TRUE(panel().closed);

    ScreenInfo housing = FakeScreens::make(7, 0, 0, 1512, 982, 24, 0, true);
    housing.safeAreaTopInset = 32;
    housing.auxiliaryTopLeftArea = ScreenRect{0, 0, 650, 32};
    housing.auxiliaryTopRightArea = ScreenRect{862, 0, 650, 32};
    screens.change({housing});
    manager->start();
    ASSERT_TRUE(manager->hasPanel()) << "at rest in the housing";
    EXPECT_EQ(panel().frame(), (ScreenRect{756 - 106, 0, 212, 32}));

    // The island variant keeps its resting bar everywhere: the pointer over it shows the product and a
    // click opens the recent transcripts.
    defaults.set(kNotchStyleStorageKey, std::string("island"));
    screens.change({FakeScreens::make(1, 0, 0, 1440, 900, 30, 0, true)});
    manager->refreshSettings();
    EXPECT_TRUE(manager->hasPanel());
    EXPECT_EQ(panel().frame(), (ScreenRect{720 - 66, 0, 132, 30}));
}

TEST_F(NotchIslandManagerTest, TeardownStopsEveryTimerAndKeepsThePhase) {
    manager->start();
    dictate();
    enter();
    model().onStripTap();
    leave();
    manager->showError("x");
    manager->teardown();
    EXPECT_TRUE(panel().closed);
    EXPECT_FALSE(manager->hasPanel());
    EXPECT_FALSE(manager->isWatchingPointer());
    EXPECT_FALSE(manager->isPointerInside());
    EXPECT_FALSE(model().hovering());
    EXPECT_FALSE(model().expanded());
    EXPECT_EQ(phase(), Kind::Error);
    at(30);
    EXPECT_EQ(phase(), Kind::Error) << "the dismissal was cancelled";
    EXPECT_EQ(main.pendingCount(), 0u);
    EXPECT_EQ(panels.made.size(), 1u);
    EXPECT_EQ(pointer.watchCount(), 0u);
}

TEST_F(NotchIslandManagerTest, CallbacksHandedOutDoNothingOnceTheManagerIsGone) {
    manager->start();
    manager->showCopyPrompt("text", CopyPromptReason::NoEditableField, std::nullopt);
    const auto strip = model().onStripTap;
    const auto action = model().onAction;
    const auto hint = model().keybindHint;
    manager.reset();
    EXPECT_TRUE(panel().closed);
    strip();
    action(NotchQuickAction::Dashboard);
    EXPECT_EQ(hint(NotchQuickAction::Dashboard), std::nullopt);
    main.advance(10);
    EXPECT_EQ(main.pendingCount(), 0u);
}

} // namespace
} // namespace talvora
