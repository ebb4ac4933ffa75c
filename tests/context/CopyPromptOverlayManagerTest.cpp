#include "context/CopyPromptOverlayManager.h"

#include "context/FakeCopyPromptPanel.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "overlays/OverlayScreen.h"
#include "overlays/PillPosition.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeScreens.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::FakeCopyPromptPanel;
using testing::FakeCopyPromptPanels;
using Curve = CopyPromptPanel::Curve;

const CopyPromptApp kMail{"com.example.mail", "Mail"};

class CopyPromptOverlayManagerTest : public ::testing::Test {
public:
    CopyPromptOverlayManagerTest() {
        // One 1440 × 900 display with a 30-point top bar and a 60-point dock.
        screens.list = {FakeScreens::make(1, 0, 0, 1440, 900, 30, 60, true)};
        manager = std::make_unique<CopyPromptOverlayManager>(
            CopyPromptOverlayManager::Services{main, defaults, screens, pasteboard, panels.factory()});
    }

    // Moves virtual time to `t` seconds after the start of the test.
    void at(double t) {
        ASSERT_GE(t, main.now());
        main.advance(t - main.now());
    }
    bool shown() const { return manager->isShowing(); }
    FakeCopyPromptPanel::Record& panel() { return panels.last(); }

    ManualScheduler main;
    SettingsStore defaults;
    FakeScreens screens;
    FakePasteboard pasteboard;
    FakeCopyPromptPanels panels;
    std::unique_ptr<CopyPromptOverlayManager> manager;
};

TEST_F(CopyPromptOverlayManagerTest, AMissingTextFieldPromptFadesInThenClosesBy3_45Seconds) {
    manager->show("Hello there", CopyPromptReason::NoEditableField, kMail);
    ASSERT_TRUE(shown());
    ASSERT_EQ(panels.made.size(), 1u);
    EXPECT_EQ(panel().timesOrderedFront, 1);
    // From invisible to full opacity in 0.2 s.
    ASSERT_EQ(panel().animations.size(), 1u);
    EXPECT_DOUBLE_EQ(panel().animations[0].alpha, 1);
    EXPECT_DOUBLE_EQ(panel().animations[0].seconds, 0.2);
    EXPECT_EQ(panel().animations[0].curve, Curve::EaseOut);
    EXPECT_EQ(panel().content().text, "Hello there");
    EXPECT_EQ(panel().content().reason, CopyPromptReason::NoEditableField);
    EXPECT_EQ(panel().content().app, kMail);

    at(2.99);
    EXPECT_EQ(panel().animations.size(), 1u) << "no fade before 3 s";
    at(3.01);
    ASSERT_EQ(panel().animations.size(), 2u);
    EXPECT_DOUBLE_EQ(panel().animations[1].alpha, 0);
    EXPECT_DOUBLE_EQ(panel().animations[1].seconds, 0.45);
    EXPECT_EQ(panel().animations[1].curve, Curve::EaseInOut);
    at(3.44);
    EXPECT_TRUE(shown()) << "still fading";
    at(3.46);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(panel().closed);
    EXPECT_EQ(main.pendingCount(), 0u);
    EXPECT_EQ(pasteboard.changes, 0) << "only Copy writes the clipboard";
}

// A prompt for a missing permission waits for the user to ask for it again; one saying that typing is not
// possible here waits for the user to copy (every dictation ends there until it is set up); one holding a
// text the application did not take waits too: nothing else keeps that text.
TEST_F(CopyPromptOverlayManagerTest, APromptForAMissingPermissionOrNoWayToTypeNeverClosesByItself) {
    for (const auto reason : {CopyPromptReason::AccessibilityLost, CopyPromptReason::TypingNotAllowed,
                              CopyPromptReason::TypingUnavailable, CopyPromptReason::NotTaken}) {
        SCOPED_TRACE(static_cast<int>(reason));
        manager->show("Hello", reason, std::nullopt);
        at(main.now() + 3600);
        EXPECT_TRUE(shown());
        EXPECT_EQ(panel().animations.size(), 1u) << "only the fade-in";
        // The pointer coming and going does not start a fade either.
        panel().hover(true);
        panel().hover(false);
        at(main.now() + 3600);
        EXPECT_TRUE(shown());
        EXPECT_EQ(main.pendingCount(), 0u);
        manager->dismiss();
    }
}

TEST_F(CopyPromptOverlayManagerTest, ThePointerHoldsThePromptAndLeavingStartsANewWait) {
    manager->show("Hello", CopyPromptReason::NoEditableField, std::nullopt);
    at(2);
    panel().hover(true);
    at(60);
    EXPECT_TRUE(shown()) << "held while the pointer rests on it";
    panel().hover(false);
    at(62.99);
    EXPECT_EQ(panel().animations.back().alpha, 1);
    at(63.01);
    EXPECT_EQ(panel().animations.back().alpha, 0) << "a new 3 s wait began when the pointer left";
    at(63.46);
    EXPECT_FALSE(shown());
}

// A text offered while our tray menu is open (the paste waited for it in vain) must still be there when
// the user closes the menu: the 3 s before the fade count only once it is closed, whole, however long the
// menu stayed open or whenever during the wait it opened.
TEST_F(CopyPromptOverlayManagerTest, APromptUnderOurOpenMenuWaitsForItToCloseBeforeItsFadeBegins) {
    struct Case {
        const char* name;
        double menuOpensAt; // seconds after the show (0: open already)
        double menuClosesAt;
    };
    const Case cases[] = {
        {"offered over the open menu", 0, 20},
        {"menu opened during the wait", 2, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool menuOpen = c.menuOpensAt == 0;
        manager->isOutOfSight = [&menuOpen] { return menuOpen; };
        const double t0 = main.now();
        manager->show("Hello", CopyPromptReason::NotTypedThere, std::nullopt);
        if (c.menuOpensAt > 0) {
            at(t0 + c.menuOpensAt);
            menuOpen = true;
        }
        at(t0 + c.menuClosesAt - 0.01);
        EXPECT_TRUE(shown());
        EXPECT_EQ(panel().animations.back().alpha, 1) << "no fade while the menu is open";
        at(t0 + c.menuClosesAt);
        menuOpen = false;
        // Seen within a quarter of a second of the close; 3 s later the fade begins.
        at(t0 + c.menuClosesAt + 2.99);
        EXPECT_EQ(panel().animations.back().alpha, 1);
        at(t0 + c.menuClosesAt + 3.26);
        EXPECT_EQ(panel().animations.back().alpha, 0);
        at(t0 + c.menuClosesAt + 3.26 + 0.46);
        EXPECT_FALSE(shown());
        EXPECT_EQ(main.pendingCount(), 0u) << "nothing keeps looking at a closed prompt";
    }
}

TEST_F(CopyPromptOverlayManagerTest, ThePointerOnAFadingPromptRestoresItAndKeepsItOpen) {
    manager->show("Hello", CopyPromptReason::NoEditableField, std::nullopt);
    at(3.2); // fading since 3.0
    ASSERT_EQ(panel().animations.back().alpha, 0);
    panel().hover(true);
    ASSERT_EQ(panel().animations.back().alpha, 1);
    EXPECT_DOUBLE_EQ(panel().animations.back().seconds, 0.18);
    at(30);
    EXPECT_TRUE(shown()) << "the fade that ended at 3.45 s no longer closes it";
    panel().hover(false);
    at(33.46);
    EXPECT_FALSE(shown());
}

TEST_F(CopyPromptOverlayManagerTest, CopyWritesTheTrimmedTextOnceShowsCopiedThenCloses) {
    PasteboardItem image;
    image.entries = {{"image/png", {1, 2, 3}}, {"text/html", {'<', 'p', '>'}}};
    pasteboard.copyFromElsewhere({{image}});
    manager->show("  \n Hello there \t\n", CopyPromptReason::NoEditableField, kMail);
    EXPECT_EQ(panel().content().text, "Hello there");
    at(1);
    panel().pressCopy();
    EXPECT_EQ(pasteboard.plainText(), "Hello there");
    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{"text/plain"})
        << "replaces what was there, as plain text only and without markers";
    EXPECT_EQ(pasteboard.changes, 2);
    EXPECT_TRUE(manager->isClosingAfterCopy());
    // The pointer is ignored while closing after Copy.
    panel().hover(true);
    at(1.49);
    EXPECT_EQ(panel().animations.back().alpha, 1) << "\"Copied\" shows for 0.5 s";
    at(1.51);
    EXPECT_EQ(panel().animations.back().alpha, 0);
    at(1.94);
    EXPECT_TRUE(shown());
    at(1.96);
    EXPECT_FALSE(shown()) << "closed 0.95 s after Copy, though the pointer stayed on it";
    at(10);
    EXPECT_EQ(pasteboard.changes, 2) << "the clipboard is not restored afterwards";
    EXPECT_EQ(pasteboard.plainText(), "Hello there");
}

TEST_F(CopyPromptOverlayManagerTest, CopyClosesALostAccessibilityPromptToo) {
    manager->show("Hello", CopyPromptReason::AccessibilityLost, std::nullopt);
    at(100);
    panel().pressCopy();
    at(100.94);
    EXPECT_TRUE(shown());
    at(100.96);
    EXPECT_FALSE(shown());
}

TEST_F(CopyPromptOverlayManagerTest, CopyWhileFadingWritesTheClipboardAndTheFadeStillCloses) {
    manager->show("Hello", CopyPromptReason::NoEditableField, std::nullopt);
    at(3.1);
    panel().pressCopy();
    EXPECT_EQ(pasteboard.plainText(), "Hello");
    at(3.46);
    EXPECT_FALSE(shown());
    at(5);
    EXPECT_EQ(panels.made.size(), 1u);
}

TEST_F(CopyPromptOverlayManagerTest, CloseDismissesAtOnceAndCancelsWhatWasPending) {
    manager->show("Hello", CopyPromptReason::AccessibilityLost, std::nullopt);
    panel().pressClose();
    EXPECT_FALSE(shown());
    EXPECT_TRUE(panel().closed);
    EXPECT_EQ(manager->reason(), CopyPromptReason::NoEditableField) << "the reason is reset";

    manager->show("Hello", CopyPromptReason::NoEditableField, std::nullopt);
    at(1);
    panel().pressCopy();
    manager->dismiss();
    EXPECT_FALSE(manager->isClosingAfterCopy());
    EXPECT_EQ(main.pendingCount(), 0u) << "the close after Copy is cancelled";
    manager->dismiss(); // nothing to close: harmless
    EXPECT_EQ(panels.made.size(), 2u);
}

// A fade still running when something newer happens must not close what is on screen when it ends.
TEST_F(CopyPromptOverlayManagerTest, AStaleFadeNeverClosesANewerPrompt) {
    struct Case {
        const char* name;
        std::function<void(CopyPromptOverlayManagerTest&)> duringFade;
    };
    const Case cases[] = {
        {"dismissed, then a new prompt",
         [](CopyPromptOverlayManagerTest& t) {
             t.manager->dismiss();
             t.manager->show("Second", CopyPromptReason::NoEditableField, std::nullopt);
         }},
        {"closed by its button, then a new prompt",
         [](CopyPromptOverlayManagerTest& t) {
             t.panel().pressClose();
             t.manager->show("Second", CopyPromptReason::NoEditableField, std::nullopt);
         }},
        {"content replaced",
         [](CopyPromptOverlayManagerTest& t) {
             t.manager->show("Second", CopyPromptReason::NoEditableField, std::nullopt);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager->dismiss();
        const double start = main.now();
        manager->show("First", CopyPromptReason::NoEditableField, std::nullopt);
        at(start + 3.2); // the first prompt's fade runs until start + 3.45
        c.duringFade(*this);
        const double second = main.now();
        at(start + 3.5);
        ASSERT_TRUE(shown());
        EXPECT_EQ(panel().content().text, "Second");
        EXPECT_FALSE(panel().closed);
        EXPECT_EQ(panel().alpha, 1);
        // The second prompt keeps its own full wait.
        at(second + 2.99);
        EXPECT_TRUE(shown());
        at(second + 3.46);
        EXPECT_FALSE(shown());
    }
}

TEST_F(CopyPromptOverlayManagerTest, ASecondShowReplacesTheContentInPlaceAndRestartsTheWait) {
    panels.fittingHeight = 150;
    manager->show("First", CopyPromptReason::NoEditableField, kMail);
    at(2);
    panel().fittingHeight = 260;
    manager->show("Second, longer", CopyPromptReason::NoEditableField, std::nullopt);
    ASSERT_EQ(panels.made.size(), 1u) << "the same panel";
    ASSERT_EQ(panel().contents.size(), 2u) << "with a fresh view";
    EXPECT_EQ(panel().content().text, "Second, longer");
    EXPECT_FALSE(panel().content().app.has_value());
    EXPECT_EQ(panel().animations.size(), 1u) << "no second fade-in";
    EXPECT_EQ(panel().alpha, 1);
    EXPECT_EQ(panel().timesOrderedFront, 2);
    ASSERT_EQ(panel().frames.size(), 2u);
    EXPECT_EQ(panel().frames[1].height, 260) << "placed again for the new height";
    at(4.99);
    EXPECT_TRUE(shown());
    at(5.46);
    EXPECT_FALSE(shown());
}

TEST_F(CopyPromptOverlayManagerTest, TheNewReasonDecidesWhetherAReplacedPromptFades) {
    manager->show("First", CopyPromptReason::NoEditableField, std::nullopt);
    at(2);
    manager->show("Second", CopyPromptReason::AccessibilityLost, std::nullopt);
    at(100);
    EXPECT_TRUE(shown()) << "held: lost accessibility";
    manager->show("Third", CopyPromptReason::NoEditableField, std::nullopt);
    at(103.46);
    EXPECT_FALSE(shown());
}

TEST_F(CopyPromptOverlayManagerTest, AShowWhileClosingAfterCopyKeepsThePromptOpen) {
    manager->show("First", CopyPromptReason::NoEditableField, std::nullopt);
    panel().pressCopy();
    at(0.3);
    manager->show("Second", CopyPromptReason::NoEditableField, std::nullopt);
    EXPECT_FALSE(manager->isClosingAfterCopy());
    at(2);
    EXPECT_TRUE(shown());
    // The pointer counts again.
    panel().hover(true);
    at(60);
    EXPECT_TRUE(shown());
}

TEST_F(CopyPromptOverlayManagerTest, ABlankTextShowsNothingAndLeavesAnOpenPromptAlone) {
    manager->show(" \n\t\u2029 ", CopyPromptReason::AccessibilityLost, std::nullopt);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(panels.made.empty());

    manager->show("Hello", CopyPromptReason::NoEditableField, std::nullopt);
    const auto generation = manager->fadeGeneration();
    at(1);
    manager->show("\n\n", CopyPromptReason::AccessibilityLost, std::nullopt);
    EXPECT_EQ(panel().contents.size(), 1u);
    EXPECT_EQ(manager->reason(), CopyPromptReason::NoEditableField);
    EXPECT_EQ(manager->fadeGeneration(), generation);
    at(3.46);
    EXPECT_FALSE(shown()) << "the first prompt's timing is untouched";
}

TEST_F(CopyPromptOverlayManagerTest, ReGrantAndAlwaysPasteCallTheInstalledHandlersAndKeepThePromptOpen) {
    int regrants = 0;
    std::vector<CopyPromptApp> alwaysPaste;
    manager->onRegrantAccessibility = [&] { ++regrants; };
    manager->onAlwaysPasteInApp = [&](const CopyPromptApp& app) { alwaysPaste.push_back(app); };

    int typingRequests = 0;
    manager->onAllowTyping = [&] { ++typingRequests; };
    manager->show("Hello", CopyPromptReason::AccessibilityLost, std::nullopt);
    panel().pressRegrant();
    EXPECT_EQ(regrants, 1);
    EXPECT_EQ(typingRequests, 0);
    EXPECT_TRUE(shown());
    // The same button of a prompt for refused typing asks the desktop again, not for accessibility.
    manager->show("Hello", CopyPromptReason::TypingNotAllowed, std::nullopt);
    panel().pressRegrant();
    EXPECT_EQ(regrants, 1);
    EXPECT_EQ(typingRequests, 1);
    EXPECT_TRUE(shown());

    manager->show("Hello", CopyPromptReason::NoEditableField, kMail);
    panel().pressAlwaysPaste();
    EXPECT_EQ(alwaysPaste, std::vector<CopyPromptApp>{kMail});
    EXPECT_TRUE(shown());
    EXPECT_EQ(pasteboard.changes, 0);
}

TEST_F(CopyPromptOverlayManagerTest, ButtonsWithoutInstalledHandlersDoNothing) {
    manager->show("Hello", CopyPromptReason::NoEditableField, kMail);
    panel().pressRegrant();
    panel().pressAlwaysPaste();
    EXPECT_TRUE(shown());
    at(3.46);
    EXPECT_FALSE(shown()) << "the fade goes on as before";
}

TEST_F(CopyPromptOverlayManagerTest, ThePanelIsAnchoredOnTheTargetDisplayWithItsHeightLimited) {
    screens.list.push_back(FakeScreens::make(2, 1440, -200, 1920, 1080, 0, 40));
    struct Case {
        const char* name;
        const char* position; // nullptr: not set
        std::int64_t display;
        double fittingHeight;
        ScreenRect expected;
    };
    const Case cases[] = {
        // Bottom centre of the first display's visible area (30 … 840).
        {"default place", nullptr, 0, 150, {530, 840 - 150 - 26, 380, 150}},
        {"never lower than 120", "topRight", 0, 60, {1440 - 380 - 26, 30 + 26, 380, 120}},
        {"never taller than 320", "topLeft", 0, 900, {26, 30 + 26, 380, 320}},
        {"on the display the setting names",
         "bottomRight",
         2,
         200,
         {3360 - 380 - 26, 840 - 200 - 26, 380, 200}},
        {"an unknown position is the bottom centre",
         "sideways",
         2,
         200,
         {1440 + 770, 840 - 200 - 26, 380, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.position)
            defaults.set(kPillPositionStorageKey, c.position);
        else
            defaults.remove(kPillPositionStorageKey);
        defaults.set(OverlayScreen::displayIDStorageKey, c.display);
        panels.fittingHeight = c.fittingHeight;
        manager->dismiss();
        manager->show("Hello", CopyPromptReason::NoEditableField, std::nullopt);
        ASSERT_EQ(panel().frames.size(), 1u);
        EXPECT_EQ(panel().frames[0], c.expected);
    }
}

TEST_F(CopyPromptOverlayManagerTest, WithoutADisplayThePanelIsOnlyResized) {
    screens.list.clear();
    panels.fittingHeight = 400;
    manager->show("Hello", CopyPromptReason::NoEditableField, std::nullopt);
    EXPECT_TRUE(panel().frames.empty());
    ASSERT_TRUE(panel().contentSize.has_value());
    EXPECT_EQ(*panel().contentSize, std::make_pair(380.0, 320.0));
    EXPECT_TRUE(shown());
}

TEST_F(CopyPromptOverlayManagerTest, NothingRunsOnceTheManagerIsGone) {
    manager->show("Hello", CopyPromptReason::NoEditableField, kMail);
    const CopyPromptContent content = panel().content();
    auto& record = panel();
    manager.reset();
    EXPECT_TRUE(record.closed);
    content.onCopy(content.text);
    content.onClose();
    content.onAlwaysPaste(kMail);
    at(10);
    EXPECT_EQ(pasteboard.changes, 0);
}

} // namespace
} // namespace talvora
