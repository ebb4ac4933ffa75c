#include "Selection/SelectionMonitor.h"

#include "Selection/TranslationLanguage.h"

#include "ShortcutCore/ShortcutKeyCode.h"
#include "context/AppContextService.h"
#include "context/LazyAccessibilityPrimer.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeFrontmostApplicationReader.h"
#include "platform/fake/FakeGlobalEventMonitor.h"
#include "platform/fake/FakeGlobalPointer.h"
#include "platform/fake/FakePermissionService.h"
#include "postprocessing/WritingStyleStore.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include <condition_variable>
#include <mutex>

namespace talvora {
namespace {

using testing::Gate;

using Kind = UserInputEvent::Kind;
namespace K = ShortcutKeyCode;
constexpr std::uint16_t kLetterA = 0;
constexpr std::uint16_t kRightArrow = 124;

class FakeBubble : public SelectionBubblePresenting {
public:
    struct Shown {
        ScreenPoint anchor;
        std::function<void()> onOpen;
    };
    std::vector<Shown> shows;
    int hides = 0;
    int prepares = 0;
    bool shown = false;

    void prepare() override { ++prepares; }
    void show(ScreenPoint anchor, std::function<void()> onOpen) override {
        shows.push_back({anchor, std::move(onOpen)});
        shown = true;
    }
    void hide() override {
        ++hides;
        shown = false;
    }
    bool isShown() const override { return shown; }
    void click() { shows.back().onOpen(); }
};

class FakePanel : public SelectionPanelPresenting {
public:
    struct Shown {
        SelectionContext context;
        TextTranslating* translator = nullptr;
        SelectionReplacing* replacer = nullptr;
        std::optional<std::string> style;
        ScreenPoint at;
        std::function<void()> onDismiss;
    };
    std::vector<Shown> shows;
    bool shown = false;

    void show(const SelectionContext& context, TextTranslating* translator, SelectionReplacing& replacer,
              std::optional<std::string> style, ScreenPoint at, std::function<void()> onDismiss) override {
        shows.push_back({context, translator, &replacer, std::move(style), at, std::move(onDismiss)});
        shown = true;
    }
    void hide() override { shown = false; }
    bool isShown() const override { return shown; }
};

class NoReplacer : public SelectionReplacing {
public:
    void replace(std::string, SelectionContext, std::function<void()>,
                 std::function<void(Outcome)>) override {}
};

class NoTranslator : public TextTranslating {
public:
    std::vector<TranslationLanguage> availableLanguages() override { return {}; }
    void translate(std::string, TranslationLanguage,
                   std::function<void(Result<std::string, Error>)>) override {}
};

struct MonitorRig {
    static constexpr int kPid = 4242;
    static constexpr int kOwnPid = 777;

    ManualScheduler main;
    SettingsStore defaults;
    FakeGlobalEventMonitor events;
    FakeGlobalPointer pointer;
    FakeFrontmostApplicationReader workspace;
    FakeAccessibility accessibility;
    FakePermissionService permissions;
    LazyAccessibilityPrimer primer{accessibility};
    SerialQueue contextQueue{"context"};
    AppContextService context{main, contextQueue, workspace, accessibility, permissions, primer, defaults};
    WritingStyleStore styles{defaults, main};
    FakeBubble bubble;
    FakePanel panel;
    NoReplacer replacer;
    std::mutex pausesMutex;
    std::vector<double> pauses;
    SelectionMonitor monitor{SelectionMonitorParts{main, events, pointer, workspace, accessibility, primer,
                                                   context, bubble, panel, replacer, &styles, kOwnPid},
                             SelectionMonitor::Options{"test.selection.ax", [this](double seconds) {
                                                           std::lock_guard lock(pausesMutex);
                                                           pauses.push_back(seconds);
                                                       }}};

    std::shared_ptr<FakeAccessibilityElement> app = FakeAccessibilityElement::make();
    std::shared_ptr<FakeAccessibilityElement> field;

    explicit MonitorRig(std::string selected = "hello world", bool startNow = true) {
        accessibility.setApplication(kPid, app);
        workspace.set(FrontmostApplication{kPid, "Text Editor", "org.gnome.TextEditor", "notes.txt"});
        field = FakeAccessibilityElement::make({.role = AccessibilityRole::TextArea,
                                                .selectedRange = AccessibilityTextRange{6, 5},
                                                .selectedText = std::move(selected),
                                                .rangeBounds = ScreenRect{100, 200, 50, 20}});
        app->update([&](auto& p) {
            p.focused = field;
            p.focusedWindow = FakeAccessibilityElement::make({.title = "notes.txt — Text Editor"});
        });
        pointer.location = ScreenPoint{400, 300};
        if (startNow) monitor.start();
    }
    double pausedSeconds() {
        std::lock_guard lock(pausesMutex);
        double total = 0;
        for (double seconds : pauses) total += seconds;
        return total;
    }

    void settle() {
        do {
            monitor.drainReads();
        } while (main.runPending() > 0);
    }
    // A left-button release in another application, and the read it schedules.
    void selectWithMouse() {
        events.send(Kind::LeftMouseUp);
        main.advance(SelectionMonitor::kDebounceInterval);
        settle();
    }
    void select(std::optional<std::string> text) {
        field->update([&](auto& p) { p.selectedText = std::move(text); });
        selectWithMouse();
    }
    // The shortcuts' read of the current selection, run to its end; nothing when it never answered.
    std::optional<std::optional<SelectionContext>> capture() {
        std::optional<std::optional<SelectionContext>> captured;
        monitor.captureCurrentSelectionContext([&](auto found) { captured = std::move(found); });
        settle();
        return captured;
    }
    // The seconds a shortcut's read that finds nothing waited for.
    double pausedForNothing() {
        pauses.clear();
        auto captured = capture();
        EXPECT_TRUE(captured && !*captured);
        return pausedSeconds();
    }
};

// ---- What starts a read ----

TEST(SelectionMonitorTest,
     OnlyMouseReleasesAndModifiedKeyReleasesInOtherApplicationsStartAReadAfterTheDebounce) {
    struct Case {
        const char* name;
        UserInputEvent event;
        bool reads;
    };
    const Case cases[] = {
        {"left button up", {Kind::LeftMouseUp, 0, {}, false}, true},
        {"shift + arrow released, shift held", {Kind::KeyUp, kRightArrow, {K::kShift}, false}, true},
        {"right shift + arrow", {Kind::KeyUp, kRightArrow, {K::kRightShift}, false}, true},
        {"control + A released, control held", {Kind::KeyUp, kLetterA, {K::kControl}, false}, true},
        {"right control + A", {Kind::KeyUp, kLetterA, {K::kRightControl}, false}, true},
        {"typing without modifiers", {Kind::KeyUp, kLetterA, {}, false}, false},
        {"alt held", {Kind::KeyUp, kRightArrow, {K::kOption}, false}, false},
        {"key down with shift", {Kind::KeyDown, kRightArrow, {K::kShift}, false}, false},
        {"left button down", {Kind::LeftMouseDown, 0, {}, false}, false},
        {"mouse up in our own window", {Kind::LeftMouseUp, 0, {}, true}, false},
        {"shift + arrow in our own window", {Kind::KeyUp, kRightArrow, {K::kShift}, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorRig rig;
        rig.events.send(c.event);
        rig.main.advance(SelectionMonitor::kDebounceInterval - 0.01);
        rig.settle();
        EXPECT_EQ(rig.workspace.reads(), 0) << "no read before the debounce ends";
        rig.main.advance(0.01);
        rig.settle();
        EXPECT_EQ(rig.workspace.reads() > 0, c.reads);
        EXPECT_EQ(rig.bubble.shown, c.reads);
    }
}

TEST(SelectionMonitorTest, ABurstOfReleasesReadsOnceAfterTheLastWithItsPointerPosition) {
    MonitorRig rig;
    rig.field->update([](auto& p) { p.rangeBounds.reset(); });
    rig.events.send(Kind::LeftMouseUp);
    rig.main.advance(0.2);
    rig.pointer.location = ScreenPoint{500, 320};
    rig.events.send(Kind::KeyUp, kRightArrow, {K::kShift});
    rig.main.advance(0.2);
    rig.pointer.location = ScreenPoint{510, 330};
    rig.events.send(Kind::LeftMouseUp);
    rig.pointer.location = ScreenPoint{900, 900}; // after the last event: not where the bubble goes
    rig.main.advance(0.24);
    rig.settle();
    EXPECT_EQ(rig.workspace.reads(), 0);
    rig.main.advance(0.01);
    rig.settle();
    ASSERT_EQ(rig.bubble.shows.size(), 1u);
    // One read: the application in front was asked once by the read (and once by its snapshot).
    EXPECT_EQ(rig.workspace.reads(), 2);
    EXPECT_EQ(rig.bubble.shows[0].anchor, (ScreenPoint{520, 320}));
}

TEST(SelectionMonitorTest, NothingIsWatchedOrReadWhileDisabledOrStopped) {
    MonitorRig rig;
    rig.monitor.setEnabled(false);
    rig.selectWithMouse();
    EXPECT_EQ(rig.workspace.reads(), 0);

    rig.monitor.setEnabled(true);
    rig.events.send(Kind::LeftMouseUp);
    rig.monitor.stop(); // drops the pending read
    EXPECT_EQ(rig.events.inputWatchCount(), 0u);
    EXPECT_EQ(rig.events.activationWatchCount(), 0u);
    rig.main.advance(1);
    rig.settle();
    EXPECT_EQ(rig.workspace.reads(), 0);

    rig.monitor.start();
    rig.monitor.start(); // a second start installs nothing more
    EXPECT_EQ(rig.events.inputWatchCount(), 1u);
    EXPECT_EQ(rig.bubble.prepares, 2) << "once per start: the bubble's window is ready before a selection";
    EXPECT_EQ(rig.events.activationWatchCount(), 1u);
}

// ---- What a read finds ----

TEST(SelectionMonitorTest, ASelectionNeedsThreeCharactersBesidesSurroundingWhiteSpace) {
    struct Case {
        std::optional<std::string> text;
        bool shows;
    };
    const Case cases[] = {
        {"ab", false}, {"  ab \n", false},    {"\n\tab\t\n", false},
        {"abc", true}, {"  abc  ", true},     {"a b", true},
        {"", false},   {std::nullopt, false}, {"e\u0301\u00e9", false}, // two characters, three code points
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        MonitorRig rig;
        rig.select(c.text);
        EXPECT_EQ(rig.bubble.shown, c.shows);
        if (c.shows) {
            EXPECT_EQ(rig.monitor.context()->text, *c.text) << "kept exactly, not trimmed";
        }
    }
}

TEST(SelectionMonitorTest, AReadCarriesTheApplicationWindowProcessAndAnchor) {
    MonitorRig rig;
    rig.selectWithMouse();
    ASSERT_TRUE(rig.monitor.context());
    const SelectionContext& c = *rig.monitor.context();
    EXPECT_EQ(c.text, "hello world");
    EXPECT_EQ(c.appName, "Text Editor");
    EXPECT_EQ(c.bundleID, "org.gnome.TextEditor");
    EXPECT_EQ(c.windowTitle, "notes.txt — Text Editor");
    EXPECT_EQ(c.pid, MonitorRig::kPid);
    EXPECT_EQ(c.anchor, (ScreenPoint{158, 210}));
    EXPECT_EQ(rig.field->boundsRequests(), (std::vector<AccessibilityTextRange>{{6, 5}}));
    EXPECT_EQ(rig.monitor.lastHandledText(), "hello world");
}

TEST(SelectionMonitorTest, TheAnchorIsRightOfTheSelectionOrElseBesideThePointer) {
    struct Case {
        const char* name;
        std::optional<AccessibilityTextRange> range;
        std::optional<ScreenRect> bounds;
        ScreenPoint anchor;
    };
    const ScreenPoint pointerAnchor{410, 290};
    const Case cases[] = {
        {"bounds", AccessibilityTextRange{0, 5}, ScreenRect{100, 200, 50, 20}, {158, 210}},
        {"a caret-wide line", AccessibilityTextRange{0, 5}, ScreenRect{100, 200, 0, 20}, {108, 210}},
        {"a flat stretch", AccessibilityTextRange{0, 5}, ScreenRect{100, 200, 40, 0}, {148, 200}},
        {"empty bounds", AccessibilityTextRange{0, 5}, ScreenRect{100, 200, 0, 0}, pointerAnchor},
        {"no bounds", AccessibilityTextRange{0, 5}, std::nullopt, pointerAnchor},
        {"no range", std::nullopt, ScreenRect{100, 200, 50, 20}, pointerAnchor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorRig rig;
        rig.field->update([&](auto& p) {
            p.selectedRange = c.range;
            p.rangeBounds = c.bounds;
        });
        rig.selectWithMouse();
        ASSERT_EQ(rig.bubble.shows.size(), 1u);
        EXPECT_EQ(rig.bubble.shows[0].anchor, c.anchor);
    }
}

TEST(SelectionMonitorTest, ReadOnlyTextShowsNothingButTheShortcutsStillReadIt) {
    struct Case {
        const char* name;
        FakeAccessibilityProperties focused;
        int ancestorLevel; // a text field this far up (0: none)
        AccessibilityRole ancestorRole;
        bool editable;
    };
    const auto text = [](AccessibilityRole role, bool settable = false) {
        return FakeAccessibilityProperties{
            .role = role, .valueSettable = settable, .selectedText = "read me"};
    };
    const Case cases[] = {
        {"text field", text(AccessibilityRole::TextField), 0, AccessibilityRole::Group, true},
        {"text area", text(AccessibilityRole::TextArea), 0, AccessibilityRole::Group, true},
        {"combo box", text(AccessibilityRole::ComboBox), 0, AccessibilityRole::Group, true},
        {"search field", text(AccessibilityRole::SearchField), 0, AccessibilityRole::Group, true},
        {"settable value", text(AccessibilityRole::Group, true), 0, AccessibilityRole::Group, true},
        {"static text", text(AccessibilityRole::StaticText), 0, AccessibilityRole::Group, false},
        {"unknown role", FakeAccessibilityProperties{.selectedText = "read me"}, 0, AccessibilityRole::Group,
         false},
        {"text area parent", text(AccessibilityRole::StaticText), 1, AccessibilityRole::TextArea, true},
        {"text field four up", text(AccessibilityRole::StaticText), 4, AccessibilityRole::TextField, true},
        {"text field five up", text(AccessibilityRole::StaticText), 5, AccessibilityRole::TextField, false},
        {"combo box parent", text(AccessibilityRole::StaticText), 1, AccessibilityRole::ComboBox, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorRig rig;
        testing::LogCapture log;
        auto focused = FakeAccessibilityElement::make(c.focused);
        auto below = focused;
        for (int level = 1; level <= c.ancestorLevel; ++level) {
            auto ancestor = FakeAccessibilityElement::make(
                {.role = level == c.ancestorLevel ? c.ancestorRole : AccessibilityRole::Group});
            below->update([&](auto& p) { p.parent = ancestor; });
            below = ancestor;
        }
        rig.app->update([&](auto& p) { p.focused = focused; });
        rig.selectWithMouse();
        EXPECT_EQ(rig.bubble.shown, c.editable);
        EXPECT_EQ(log.contains(c.editable ? "→ show bubble" : "→ suppress (not editable)"), true);

        auto captured = rig.capture();
        ASSERT_TRUE(captured);
        ASSERT_TRUE(*captured);
        EXPECT_EQ((*captured)->text, "read me");
    }
}

TEST(SelectionMonitorTest, PasswordFieldsOurOwnWindowsAndMissingFocusYieldNothing) {
    struct Case {
        const char* name;
        std::function<void(MonitorRig&)> arrange;
    };
    const Case cases[] = {
        {"password field", [](MonitorRig& r) { r.field->update([](auto& p) { p.secure = true; }); }},
        {"a field whose kind cannot be told",
         [](MonitorRig& r) { r.field->update([](auto& p) { p.secure.reset(); }); }},
        {"our own window",
         [](MonitorRig& r) {
             r.workspace.set(FrontmostApplication{MonitorRig::kOwnPid, "Talvora", "talvora", std::nullopt});
             r.accessibility.setApplication(MonitorRig::kOwnPid, r.app);
         }},
        {"no application in front", [](MonitorRig& r) { r.workspace.set(std::nullopt); }},
        {"no focused element", [](MonitorRig& r) { r.app->update([](auto& p) { p.focused.reset(); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorRig rig;
        c.arrange(rig);
        rig.selectWithMouse();
        EXPECT_FALSE(rig.bubble.shown);
        EXPECT_FALSE(rig.monitor.context());
        EXPECT_EQ(rig.field->secureValueReads(), 0);
        auto captured = rig.capture();
        ASSERT_TRUE(captured);
        EXPECT_FALSE(*captured);
    }
}

TEST(SelectionMonitorTest, AnApplicationThatBuildsItsTreeLateIsPrimedOncePausedForAndReadAgain) {
    MonitorRig rig;
    auto focused = rig.field;
    rig.app->update([](auto& p) {
        p.focused.reset();
        p.role = AccessibilityRole::Application;
    });
    // The tree appears once the application was asked for its role.
    rig.app->setBeforeRead([&rig, focused, done = std::make_shared<bool>(false)] {
        if (*done || !rig.primer.isPrimed(MonitorRig::kPid)) return;
        *done = true;
        rig.app->update([&](auto& p) { p.focused = focused; });
    });
    rig.selectWithMouse();
    EXPECT_TRUE(rig.bubble.shown);
    EXPECT_EQ(rig.pauses, (std::vector<double>{0.15}));

    // Primed already: a failed read is not tried again.
    rig.app->update([](auto& p) { p.focused.reset(); });
    rig.selectWithMouse();
    EXPECT_FALSE(rig.bubble.shown);
    EXPECT_EQ(rig.pauses.size(), 1u);
}

// ---- The first selection after start ----

// The first request to the accessibility interface makes its connection and lists the desktop's
// applications, which may take longer than a read may: the monitor makes it when it starts, and the
// first selection waits for it rather than running out of time behind it.
TEST(SelectionMonitorTest, TheFirstSelectionAfterStartIsNotLostToTheConnectionBeingMade) {
    MonitorRig rig("hello world", /*startNow=*/false);
    Gate connecting;
    // Opened on any way out, so the reading queue can end.
    const std::shared_ptr<void> openAtEnd(nullptr, [&connecting](void*) { connecting.open(); });
    auto first = std::make_shared<std::atomic<bool>>(true);
    rig.accessibility.setBeforeRequest([&connecting, first] {
        if (first->exchange(false)) connecting.wait();
    });
    rig.monitor.start();
    ASSERT_TRUE(connecting.waitForArrival());

    rig.events.send(Kind::LeftMouseUp);
    rig.main.advance(SelectionMonitor::kDebounceInterval);
    rig.main.advance(2 * SelectionMonitor::kReadTimeout);
    EXPECT_FALSE(rig.bubble.shown);
    connecting.open();
    rig.settle();
    EXPECT_TRUE(rig.bubble.shown) << "the first selection after start";
    ASSERT_TRUE(rig.monitor.context());
    EXPECT_EQ(rig.monitor.context()->text, "hello world");
}

// An application that builds its tree lazily shows no focused element for a moment after it was first
// asked: the first selection in it is looked for again within its read, not lost.
TEST(SelectionMonitorTest, TheFirstSelectionInAnApplicationStillBuildingItsTreeIsFound) {
    MonitorRig rig;
    auto focused = rig.field;
    rig.app->update([](auto& p) { p.focused.reset(); });
    rig.app->setBeforeRead([&rig, focused] {
        if (rig.pausedSeconds() >= 0.4) rig.app->update([&](auto& p) { p.focused = focused; });
    });
    rig.selectWithMouse();
    EXPECT_TRUE(rig.bubble.shown);
    EXPECT_LT(rig.pausedSeconds(), SelectionMonitor::kReadTimeout);

    // A tree that has answered once is not waited for again.
    rig.pauses.clear();
    rig.app->setBeforeRead(nullptr);
    rig.app->update([](auto& p) { p.focused.reset(); });
    rig.selectWithMouse();
    EXPECT_FALSE(rig.bubble.shown);
    EXPECT_EQ(rig.pausedSeconds(), 0.0);
}

// A transform's shortcut pressed right after Control+A can come before the application's tree shows
// the selection (browsers pass it on a moment later): the shortcut's read looks again for a while; the
// bubble's read, made after the keys were let go, does not wait.
TEST(SelectionMonitorTest, TheShortcutsReadWaitsBrieflyForASelectionTheTreeShowsLate) {
    MonitorRig rig;
    rig.selectWithMouse(); // the tree has answered before
    rig.field->update([](auto& p) { p.selectedText.reset(); });
    rig.field->setBeforeRead([&rig] {
        if (rig.pausedSeconds() >= 0.1) rig.field->update([](auto& p) { p.selectedText = "hello there"; });
    });
    rig.pauses.clear();
    auto captured = rig.capture();
    ASSERT_TRUE(captured);
    ASSERT_TRUE(*captured) << "the selection that showed up late";
    EXPECT_EQ((*captured)->text, "hello there");

    // No selection at all: the wait is bounded, well inside the read's time-out.
    rig.field->setBeforeRead(nullptr);
    rig.field->update([](auto& p) { p.selectedText = "a"; });
    const double paused = rig.pausedForNothing();
    EXPECT_GT(paused, 0.0);
    EXPECT_LE(paused, 0.5 + 1e-9);

    // Neither the bubble's read nor a password field is waited for.
    rig.pauses.clear();
    rig.selectWithMouse();
    EXPECT_FALSE(rig.bubble.shown);
    rig.field->update([](auto& p) { p.secure = true; });
    captured = rig.capture();
    ASSERT_TRUE(captured);
    EXPECT_FALSE(*captured);
    EXPECT_EQ(rig.pausedSeconds(), 0.0);
}

// A shortcut's keys let go just now: the application in front may not have the keyboard back from the
// shortcut's grab, and shows no focused element for a moment. An application whose tree answered before
// is looked at again for a while by the shortcut's read; the bubble's read does not wait.
TEST(SelectionMonitorTest, TheShortcutsReadWaitsBrieflyForTheApplicationToGetTheKeyboardBack) {
    MonitorRig rig;
    rig.selectWithMouse(); // the tree has answered before
    auto focused = rig.field;
    rig.app->update([](auto& p) { p.focused.reset(); });
    rig.app->setBeforeRead([&rig, focused] {
        if (rig.pausedSeconds() >= 0.1) rig.app->update([&](auto& p) { p.focused = focused; });
    });
    rig.pauses.clear();
    auto captured = rig.capture();
    ASSERT_TRUE(captured);
    ASSERT_TRUE(*captured) << "the selection once the application had the keyboard back";
    EXPECT_EQ((*captured)->text, "hello world");

    // The focus never comes back: the wait is bounded, well inside the read's time-out.
    rig.app->setBeforeRead(nullptr);
    rig.app->update([](auto& p) { p.focused.reset(); });
    const double paused = rig.pausedForNothing();
    EXPECT_GT(paused, 0.0);
    EXPECT_LE(paused, 0.5 + 1e-9);

    // The bubble's read does not wait for it.
    rig.pauses.clear();
    rig.selectWithMouse();
    EXPECT_FALSE(rig.bubble.shown);
    EXPECT_EQ(rig.pausedSeconds(), 0.0);
}

// An application that never shows a tree costs its first reads a bounded wait, and later ones none.
TEST(SelectionMonitorTest, AnApplicationWithoutATreeIsLookedAtAgainOnlyOnItsFirstReads) {
    MonitorRig rig;
    rig.app->update([](auto& p) { p.focused.reset(); });
    std::vector<double> perRead;
    for (int read = 0; read < 4; ++read) {
        rig.pauses.clear();
        rig.selectWithMouse();
        EXPECT_FALSE(rig.bubble.shown);
        perRead.push_back(rig.pausedSeconds());
    }
    EXPECT_GT(perRead[0], 0.0);
    EXPECT_LT(perRead[0], SelectionMonitor::kReadTimeout);
    EXPECT_GT(perRead[1], 0.0);
    EXPECT_EQ(perRead[2], 0.0);
    EXPECT_EQ(perRead[3], 0.0);
}

TEST(SelectionMonitorTest, AnApplicationThatDoesNotAnswerCostsTheReadItsTimeOutAndNeverTheMainThread) {
    MonitorRig rig;
    rig.selectWithMouse();
    ASSERT_TRUE(rig.bubble.shown);
    Gate gate;
    rig.field->setBeforeRead([&gate] { gate.wait(); });
    rig.field->update([](auto& p) { p.selectedText = "something else"; });
    rig.events.send(Kind::LeftMouseUp);
    rig.main.advance(SelectionMonitor::kDebounceInterval);
    rig.main.runPending(); // returns: the read waits on its own queue
    EXPECT_TRUE(rig.bubble.shown);
    rig.main.advance(SelectionMonitor::kReadTimeout);
    EXPECT_FALSE(rig.bubble.shown) << "a read that ran out of time found nothing";
    EXPECT_FALSE(rig.monitor.lastHandledText());

    std::optional<std::optional<SelectionContext>> captured;
    rig.monitor.captureCurrentSelectionContext([&](auto found) { captured = std::move(found); });
    rig.main.advance(SelectionMonitor::kCaptureTimeout);
    ASSERT_TRUE(captured);
    EXPECT_FALSE(*captured);

    rig.field->setBeforeRead(nullptr);
    gate.open();
    rig.settle();
    EXPECT_FALSE(rig.bubble.shown) << "the late answer is dropped";
}

// ---- The same selection again ----

TEST(SelectionMonitorTest, TheSameTextAgainChangesNothingUntilAReadFindsNoSelection) {
    MonitorRig rig;
    rig.selectWithMouse();
    ASSERT_EQ(rig.bubble.shows.size(), 1u);
    rig.selectWithMouse();
    EXPECT_EQ(rig.bubble.shows.size(), 1u) << "not shown again";
    EXPECT_TRUE(rig.bubble.shown) << "what is shown stays";

    rig.events.send(Kind::LeftMouseDown); // a click elsewhere dismisses it
    EXPECT_FALSE(rig.bubble.shown);
    rig.selectWithMouse();
    EXPECT_FALSE(rig.bubble.shown) << "a dismissed bubble stays dismissed";
    EXPECT_EQ(rig.monitor.lastHandledText(), "hello world");

    rig.select(std::nullopt);
    EXPECT_FALSE(rig.monitor.lastHandledText());
    rig.select("hello world");
    EXPECT_EQ(rig.bubble.shows.size(), 2u);
    EXPECT_TRUE(rig.bubble.shown);

    rig.panel.shown = true;
    rig.select("a new selection");
    EXPECT_FALSE(rig.panel.shown) << "a new selection hides the panel";
    EXPECT_EQ(rig.bubble.shows.size(), 3u);
}

// ---- Dismissals ----

TEST(SelectionMonitorTest, ClicksEscapeAndSwitchingApplicationsDismissButKeepTheLastText) {
    struct Case {
        const char* name;
        std::function<bool(MonitorRig&)> act; // returns whether the event was swallowed
        bool dismisses;
        bool swallowed;
    };
    const Case cases[] = {
        {"left click elsewhere", [](MonitorRig& r) { return r.events.send(Kind::LeftMouseDown); }, true,
         false},
        {"right click elsewhere", [](MonitorRig& r) { return r.events.send(Kind::RightMouseDown); }, true,
         false},
        {"Escape in another application",
         [](MonitorRig& r) { return r.events.send(Kind::KeyDown, K::kEscape); }, true, false},
        {"another key there", [](MonitorRig& r) { return r.events.send(Kind::KeyDown, kLetterA); }, false,
         false},
        {"Escape in our panel",
         [](MonitorRig& r) { return r.events.send(Kind::KeyDown, K::kEscape, {}, true); }, true, true},
        {"another key in our panel",
         [](MonitorRig& r) { return r.events.send(Kind::KeyDown, kLetterA, {}, true); }, false, false},
        {"a click in our panel",
         [](MonitorRig& r) { return r.events.send(Kind::LeftMouseDown, 0, {}, true); }, false, false},
        {"another application comes forward",
         [](MonitorRig& r) {
             r.events.activate(999);
             return false;
         },
         true, false},
        {"the selection's application comes forward again",
         [](MonitorRig& r) {
             r.events.activate(MonitorRig::kPid);
             return false;
         },
         false, false},
    };
    for (bool panelOpen : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (panelOpen ? " (panel open)" : " (bubble shown)"));
            MonitorRig rig;
            rig.selectWithMouse();
            if (panelOpen) rig.bubble.click();
            ASSERT_TRUE(rig.bubble.shown || rig.panel.shown);
            const bool swallowed = c.act(rig);
            EXPECT_EQ(swallowed, c.swallowed);
            EXPECT_EQ(!(rig.bubble.shown || rig.panel.shown), c.dismisses);
            EXPECT_EQ(!rig.monitor.context(), c.dismisses);
            EXPECT_EQ(rig.monitor.lastHandledText(), "hello world");
        }
    }
}

TEST(SelectionMonitorTest, EscapeInOurWindowsPassesWhenNothingIsShown) {
    MonitorRig rig;
    EXPECT_FALSE(rig.events.send(Kind::KeyDown, K::kEscape, {}, true));
}

TEST(SelectionMonitorTest, SwitchingOffClosesEverythingOnceAndALateReadHidesToo) {
    MonitorRig rig;
    rig.selectWithMouse();
    rig.bubble.click();
    ASSERT_TRUE(rig.panel.shown);
    rig.monitor.setEnabled(false);
    EXPECT_FALSE(rig.panel.shown);
    EXPECT_FALSE(rig.bubble.shown);
    EXPECT_FALSE(rig.monitor.context());
    EXPECT_FALSE(rig.monitor.lastHandledText());
    const int hides = rig.bubble.hides;
    rig.monitor.setEnabled(false);
    EXPECT_EQ(rig.bubble.hides, hides) << "switching off again changes nothing";

    // A read already scheduled when the assistant was switched off shows nothing.
    rig.monitor.setEnabled(true);
    rig.events.send(Kind::LeftMouseUp);
    rig.main.advance(SelectionMonitor::kDebounceInterval);
    rig.monitor.setEnabled(false);
    rig.settle();
    EXPECT_FALSE(rig.bubble.shown);
    EXPECT_FALSE(rig.monitor.lastHandledText());
}

TEST(SelectionMonitorTest, AReadUnderWayWhenTheMonitorStopsShowsNothing) {
    MonitorRig rig;
    rig.events.send(Kind::LeftMouseUp);
    rig.main.advance(SelectionMonitor::kDebounceInterval); // the read is on its way
    rig.monitor.stop();
    rig.settle();
    EXPECT_FALSE(rig.bubble.shown);
    EXPECT_FALSE(rig.monitor.context());
    EXPECT_FALSE(rig.monitor.lastHandledText());
}

// ---- The panel ----

TEST(SelectionMonitorTest, TheBubblesClickOpensThePanelWithWhatItWorksWith) {
    MonitorRig rig;
    NoTranslator translator;
    rig.monitor.setTranslator(&translator);
    rig.styles.setInstruction("Short and friendly.", "org.gnome.TextEditor");
    rig.selectWithMouse();
    rig.bubble.click();
    EXPECT_FALSE(rig.bubble.shown);
    ASSERT_EQ(rig.panel.shows.size(), 1u);
    const auto& shown = rig.panel.shows[0];
    EXPECT_EQ(shown.context, *rig.monitor.context());
    EXPECT_EQ(shown.translator, &translator);
    EXPECT_EQ(shown.replacer, &rig.replacer);
    EXPECT_EQ(shown.style, "Short and friendly.");
    EXPECT_EQ(shown.at, (ScreenPoint{158, 210}));

    // The panel closing itself forgets the selection, but not its text.
    shown.onDismiss();
    EXPECT_FALSE(rig.panel.shown);
    EXPECT_FALSE(rig.monitor.context());
    EXPECT_EQ(rig.monitor.lastHandledText(), "hello world");
    rig.monitor.openPanel();
    EXPECT_EQ(rig.panel.shows.size(), 1u) << "nothing to open without a selection";
}

TEST(SelectionMonitorTest, CapturingLeavesTheMonitorAlone) {
    MonitorRig rig;
    rig.monitor.stop();
    rig.monitor.setEnabled(false);
    auto captured = rig.capture();
    ASSERT_TRUE(captured && *captured);
    EXPECT_EQ((*captured)->text, "hello world");
    EXPECT_EQ((*captured)->pid, MonitorRig::kPid);
    EXPECT_FALSE(rig.monitor.lastHandledText());
    EXPECT_FALSE(rig.monitor.context());
    EXPECT_TRUE(rig.bubble.shows.empty());
}

} // namespace
} // namespace talvora
