// Writing a result over a selection: the paste, the clipboard it borrows and gives back, and the
// fallback to a paste by hand.
#include "Selection/SelectionReplacer.h"

#include "context/ContextTestRig.h"
#include "platform/fake/FakeKeyInjector.h"
#include "platform/fake/FakePasteboard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace talvora {
namespace {

using testing::ContextRig;
using testing::Gate;
using Outcome = SelectionReplacing::Outcome;
using Role = AccessibilityRole;

constexpr int kOwnPid = 777;

using testing::bytes;

// What the user had copied: an image with its text alternative, and a second item.
PasteboardSnapshot usersClipboard() {
    return PasteboardSnapshot{
        {PasteboardItem{{{"image/png", {0x89, 'P', 'N', 'G'}}, {"text/plain", bytes("a cat")}}},
         PasteboardItem{{{"text/uri-list", bytes("file:///tmp/cat.png")}}}}};
}

PasteboardSnapshot copiedElsewhere(std::string_view text) {
    return PasteboardSnapshot{{PasteboardItem{{{"text/plain", bytes(text)}}}}};
}

std::vector<std::string> markedTextTypes() {
    std::vector<std::string> types{std::string(pasteboardtype::kPlainText)};
    for (const auto& marker : pasteboardtype::clipboardManagerMarkers()) types.push_back(marker);
    types.push_back(std::string(pasteboardtype::kPasswordManagerHint));
    return types;
}

class SelectionReplacerTest : public ::testing::Test, public ContextRig {
public:
    FakePasteboard pasteboard;
    FakeKeyInjector keys;
    SelectionReplacer replacer{
        {main, queue, workspace, accessibility, permissions, primer, defaults, pasteboard, keys, kOwnPid}};

    struct Run {
        std::optional<Outcome> outcome;
        int beforePasteCalls = 0;
        // The clipboard as it was when the window was asked to get out of the way.
        std::optional<std::string> clipboardAtBeforePaste;
    };

    SelectionReplacerTest() { pasteboard.copyFromElsewhere(usersClipboard()); }

    SelectionContext selection(int pid = kPid) {
        SelectionContext context;
        context.text = "teh cat";
        context.appName = "Text Editor";
        context.bundleID = "org.gnome.TextEditor";
        context.pid = pid;
        return context;
    }
    void focusEditable(std::optional<std::string> bundle = "org.gnome.TextEditor") {
        focus(FakeAccessibilityElement::make({.role = Role::TextField}), std::move(bundle));
    }
    void focusReadOnly() { focus(FakeAccessibilityElement::make({.role = Role::StaticText})); }

    // Starts a replacement; the outcome arrives on the main thread later.
    std::shared_ptr<Run> start(std::string text, SelectionContext context) {
        auto run = std::make_shared<Run>();
        replacer.replace(
            std::move(text), std::move(context),
            [this, run] {
                ++run->beforePasteCalls;
                run->clipboardAtBeforePaste = pasteboard.plainText();
            },
            [run](Outcome outcome) {
                EXPECT_FALSE(run->outcome.has_value()) << "the outcome is reported once";
                run->outcome = outcome;
            });
        return run;
    }
    std::shared_ptr<Run> replace(std::string text, SelectionContext context) {
        auto run = start(std::move(text), std::move(context));
        EXPECT_TRUE(runUntil([&] { return run->outcome.has_value(); }));
        return run;
    }
    std::shared_ptr<Run> replace(std::string text) { return replace(std::move(text), selection()); }
};

TEST_F(SelectionReplacerTest, TheResultIsPastedTrimmedUnlessItIsOnlyWhiteSpace) {
    struct Case {
        const char* given;
        const char* pasted;
    };
    const Case cases[] = {
        {"  The cat.\n", "The cat."},
        {"\n\tTwo\nlines \u2028", "Two\nlines"},
        {"As is", "As is"},
        {" \n\t ", " \n\t "},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SelectionReplacer::pastedForm(c.given), c.pasted) << c.given;
    }
    focusEditable();
    auto run = replace("  The cat.\n");
    EXPECT_EQ(run->outcome, Outcome::replaced);
    EXPECT_EQ(run->clipboardAtBeforePaste, "The cat.");
}

TEST_F(SelectionReplacerTest, APasteBorrowsTheClipboardMarkedAndGivesItBackWholeASecondLater) {
    focusEditable();
    const auto changesBefore = pasteboard.changeCount();
    auto run = replace("The cat.");

    EXPECT_EQ(run->outcome, Outcome::replaced);
    EXPECT_EQ(run->beforePasteCalls, 1);
    EXPECT_EQ(run->clipboardAtBeforePaste, "The cat.");
    ASSERT_EQ(keys.posted.size(), 1u);
    EXPECT_EQ(keys.posted[0].chord, KeyChord::paste());
    EXPECT_EQ(pasteboard.types(), markedTextTypes()) << "clipboard managers leave it out of their history";
    EXPECT_GT(pasteboard.changeCount(), changesBefore);

    main.advance(SelectionReplacer::clipboardRestoreDelay - 0.01);
    EXPECT_EQ(pasteboard.plainText(), "The cat.") << "the application has a second to read it";
    main.advance(0.02);
    EXPECT_EQ(pasteboard.contents, usersClipboard()) << "every item with every type";
}

TEST_F(SelectionReplacerTest, WhereTheDesktopReadsEachNewClipboardTextThePasteWaitsForThatRead) {
    focusEditable();
    pasteboard.readsNewText = true;
    auto run = start("The cat.", selection());
    ASSERT_TRUE(runUntil([&] { return run->beforePasteCalls > 0; }));
    main.advance(0.5);
    settle();
    EXPECT_TRUE(keys.posted.empty()) << "posted before the desktop had the result";
    pasteboard.pasteElsewhere();
    EXPECT_TRUE(runUntil([&] { return run->outcome.has_value(); }, 0.1));
    EXPECT_EQ(run->outcome, Outcome::replaced);
    ASSERT_EQ(keys.posted.size(), 1u);

    // Unseen, the read holds the paste back a second at most.
    keys.posted.clear();
    main.advance(2 * SelectionReplacer::clipboardRestoreDelay);
    auto unseen = start("The dog.", selection());
    ASSERT_TRUE(runUntil([&] { return unseen->beforePasteCalls > 0; }));
    main.advance(0.9);
    settle();
    EXPECT_TRUE(keys.posted.empty());
    EXPECT_TRUE(runUntil([&] { return unseen->outcome.has_value(); }, 0.3));
    EXPECT_EQ(unseen->outcome, Outcome::replaced);
}

// Where the clipboard sees each paste, the result counts as replaced only once the application asked for
// it after the keys (a clipboard manager's read before them is not one); the user's clipboard comes back a
// second after that read, however late. An application that never asks gets nothing pasted: the result
// stays on the clipboard for a paste by hand.
TEST_F(SelectionReplacerTest, AResultCountsAsReplacedOnlyOnceTheApplicationAskedForIt) {
    struct Case {
        const char* name;
        std::optional<double> readAfter; // seconds after the keys
        bool readBeforeKeys;
        Outcome outcome;
    };
    const Case cases[] = {
        {"read at once", 0.05, false, Outcome::replaced},
        {"read late", 2.0, false, Outcome::replaced},
        {"never read", std::nullopt, false, Outcome::copied},
        {"read only by a clipboard manager before the keys", std::nullopt, true, Outcome::copied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard.copyFromElsewhere(usersClipboard());
        pasteboard.seesPastes = true;
        keys.posted.clear();
        keys.chordsTaken = 0;
        focusEditable();
        auto run = start("The cat.", selection());
        if (c.readBeforeKeys) pasteboard.pasteElsewhere();
        ASSERT_TRUE(runUntil([&] { return !keys.posted.empty(); }));
        EXPECT_FALSE(run->outcome.has_value()) << "the keys alone are no paste";
        if (c.readAfter) {
            main.advance(*c.readAfter);
            EXPECT_EQ(keys.chordsTaken, 0);
            pasteboard.pasteElsewhere();
            settle();
            EXPECT_EQ(run->outcome, c.outcome);
            EXPECT_EQ(keys.chordsTaken, 1) << "the paste chord's modifiers may go up";
            main.advance(SelectionReplacer::clipboardRestoreDelay - 0.01);
            EXPECT_EQ(pasteboard.plainText(), "The cat.");
            main.advance(0.02);
            EXPECT_EQ(pasteboard.contents, usersClipboard());
        } else {
            main.advance(SelectionReplacer::pasteTakenWait);
            EXPECT_EQ(run->outcome, c.outcome);
            EXPECT_EQ(keys.chordsTaken, 0);
            main.advance(60);
            EXPECT_EQ(pasteboard.plainText(), "The cat.");
            EXPECT_EQ(pasteboard.types(), std::vector<std::string>{"text/plain"}) << "the user's copy now";
        }
    }
}

// Where the clipboard cannot see a paste, the result counts as replaced when the keys go, as before; the
// field's report of it, after the keys and from the application they went to, lets the paste chord's
// modifiers go at once.
TEST_F(SelectionReplacerTest, WhereOnlyTheFieldCanTellItsReportOfTheResultLetsTheChordGo) {
    struct Case {
        const char* name;
        int process;
        const char* inserted;
        bool letGo;
    };
    const Case cases[] = {
        {"the result reported", kPid, "The cat.", true},
        {"a lone letter", kPid, "v", false},
        {"the result in another application", kPid + 1, "The cat.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard.copyFromElsewhere(usersClipboard());
        keys.posted.clear();
        keys.chordsTaken = 0;
        focusEditable();
        auto run = start("The cat.", selection());
        accessibility.reportInsertion(kPid, "The cat."); // before the keys: not the paste
        ASSERT_TRUE(runUntil([&] { return !keys.posted.empty(); }));
        EXPECT_EQ(run->outcome, Outcome::replaced);
        settle();
        EXPECT_EQ(keys.chordsTaken, 0);
        accessibility.reportInsertion(c.process, c.inserted);
        settle();
        EXPECT_EQ(keys.chordsTaken, c.letGo ? 1 : 0);
        main.advance(SelectionReplacer::clipboardRestoreDelay + 0.01);
        EXPECT_EQ(pasteboard.contents, usersClipboard());
        EXPECT_EQ(accessibility.insertionFollowers(), 0u) << "followed only while the result is pending";
    }
}

TEST_F(SelectionReplacerTest, TheRestoreCheckLeavesSomethingCopiedMeanwhile) {
    struct Case {
        const char* name;
        std::optional<PasteboardSnapshot> before; // nothing: the user's clipboard of the fixture
        std::function<void(FakePasteboard&)> meanwhile;
        std::function<PasteboardSnapshot()> expected;
    };
    const Case cases[] = {
        {"nothing happens", std::nullopt, [](FakePasteboard&) {}, usersClipboard},
        {"an empty clipboard stays empty", PasteboardSnapshot{}, [](FakePasteboard&) {},
         [] { return PasteboardSnapshot{}; }},
        {"the user copies something else", std::nullopt,
         [](FakePasteboard& board) { board.copyFromElsewhere(copiedElsewhere("newer")); },
         [] { return copiedElsewhere("newer"); }},
        // The same text copied again cannot be told from ours: the old clipboard comes back.
        {"the user copies the same text", std::nullopt,
         [](FakePasteboard& board) { board.copyFromElsewhere(copiedElsewhere("The cat.")); }, usersClipboard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard.copyFromElsewhere(c.before.value_or(usersClipboard()));
        focusEditable();
        auto run = replace("The cat.");
        ASSERT_EQ(run->outcome, Outcome::replaced);
        main.advance(0.5);
        c.meanwhile(pasteboard);
        main.advance(SelectionReplacer::clipboardRestoreDelay);
        EXPECT_EQ(pasteboard.contents, c.expected());
    }
}

TEST_F(SelectionReplacerTest, ThePasteKeysFollowTheApplicationInFront) {
    struct Case {
        const char* bundle;
        std::optional<KeyChord> chord; // nothing: left for a paste by hand
    };
    const Case cases[] = {
        {"org.gnome.TextEditor", KeyChord::paste()},
        {"lxterminal", KeyChord::terminalPaste()},
        // The xterm family pastes the primary selection, which is the selection being replaced.
        {"xterm", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        keys.posted.clear();
        focusEditable(c.bundle);
        auto run = replace("The cat.");
        if (c.chord) {
            EXPECT_EQ(run->outcome, Outcome::replaced);
            ASSERT_EQ(keys.posted.size(), 1u);
            EXPECT_EQ(keys.posted[0].chord, *c.chord);
        } else {
            EXPECT_EQ(run->outcome, Outcome::copied);
            EXPECT_TRUE(keys.posted.empty());
            EXPECT_EQ(pasteboard.plainText(), "The cat.");
        }
        main.advance(SelectionReplacer::clipboardRestoreDelay);
    }
}

TEST_F(SelectionReplacerTest, WithNothingEditableInFocusTheResultIsLeftToPasteByHand) {
    focusReadOnly();
    auto run = replace("  The cat. ");
    EXPECT_EQ(run->outcome, Outcome::copied);
    EXPECT_EQ(run->beforePasteCalls, 0) << "the panel stays for its message";
    EXPECT_TRUE(keys.posted.empty());
    EXPECT_EQ(pasteboard.plainText(), "The cat.");
    // An ordinary copy: clipboard managers may keep it like anything else the user copies.
    const auto types = pasteboard.types();
    for (const auto& marker : pasteboardtype::clipboardManagerMarkers())
        EXPECT_EQ(std::count(types.begin(), types.end(), marker), 0) << marker;
    main.advance(10 * SelectionReplacer::clipboardRestoreDelay);
    EXPECT_EQ(pasteboard.plainText(), "The cat.");
}

// Nobody can tell the user's own paste from a clipboard manager reading every new text: a result left for
// a paste by hand stays, whoever reads it and however often.
TEST_F(SelectionReplacerTest, ALeftResultStaysOnTheClipboardWhoeverReadsIt) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Run>(SelectionReplacerTest&)> leave;
    };
    const Case ways[] = {
        {"nothing editable in focus",
         [](SelectionReplacerTest& t) {
             t.focusReadOnly();
             return t.replace("The cat.");
         }},
        {"the user switched applications during the pause",
         [](SelectionReplacerTest& t) {
             t.focusEditable();
             auto run = t.start("The cat.", t.selection());
             EXPECT_TRUE(t.runUntil([&] { return run->beforePasteCalls > 0; }));
             t.workspace.set(FrontmostApplication{kPid + 1, "Browser", "firefox-esr", std::nullopt});
             EXPECT_TRUE(t.runUntil([&] { return run->outcome.has_value(); }));
             return run;
         }},
        {"the paste keys could not be sent",
         [](SelectionReplacerTest& t) {
             t.focusEditable();
             t.keys.failPostWith = "the input system is not reachable";
             auto run = t.replace("The cat.");
             t.keys.failPostWith.reset();
             return run;
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        pasteboard.copyFromElsewhere(usersClipboard());
        auto run = way.leave(*this);
        EXPECT_EQ(run->outcome, Outcome::copied);
        EXPECT_TRUE(keys.posted.empty());
        EXPECT_EQ(pasteboard.plainText(), "The cat.");

        for (int read = 0; read < 3; ++read) {
            pasteboard.pasteElsewhere();
            settle();
            main.advance(2 * SelectionReplacer::clipboardRestoreDelay);
            EXPECT_EQ(pasteboard.plainText(), "The cat.") << "read " << read;
        }
        EXPECT_EQ(pasteboard.textReadObservers(), 0u);
    }
}

TEST_F(SelectionReplacerTest, ALeftResultNeverOverwritesSomethingCopiedLater) {
    focusReadOnly();
    ASSERT_EQ(replace("The cat.")->outcome, Outcome::copied);

    // Copied elsewhere before any paste: nothing of ours is on the clipboard to be read any more.
    pasteboard.copyFromElsewhere(copiedElsewhere("newer"));
    pasteboard.pasteElsewhere();
    settle();
    main.advance(2 * SelectionReplacer::clipboardRestoreDelay);
    EXPECT_EQ(pasteboard.contents, copiedElsewhere("newer"));

    // Pasted, then something copied within the second.
    pasteboard.copyFromElsewhere(usersClipboard());
    ASSERT_EQ(replace("The dog.")->outcome, Outcome::copied);
    pasteboard.pasteElsewhere();
    settle();
    main.advance(0.5);
    pasteboard.copyFromElsewhere(copiedElsewhere("newest"));
    main.advance(SelectionReplacer::clipboardRestoreDelay);
    EXPECT_EQ(pasteboard.contents, copiedElsewhere("newest"));
}

TEST_F(SelectionReplacerTest, NoPasteWhenTheSelectionsApplicationIsNoLongerInFront) {
    struct Case {
        const char* name;
        std::optional<FrontmostApplication> front;
    };
    const Case cases[] = {
        {"nothing in front", std::nullopt},
        {"another application", FrontmostApplication{kPid + 1, "Browser", "firefox-esr", std::nullopt}},
        // Our action panel kept the keyboard: keys sent now would land in it.
        {"our own window", FrontmostApplication{kOwnPid, "Talvora", "talvora", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keys.posted.clear();
        focusEditable();
        auto run = start("The cat.", selection());
        ASSERT_TRUE(runUntil([&] { return run->beforePasteCalls > 0; }));
        workspace.set(c.front);
        ASSERT_TRUE(runUntil([&] { return run->outcome.has_value(); }));
        EXPECT_EQ(run->outcome, Outcome::copied);
        EXPECT_TRUE(keys.posted.empty());
        EXPECT_EQ(pasteboard.plainText(), "The cat.");
    }
}

TEST_F(SelectionReplacerTest, ThePanelsFocusGoingBackToTheSelectionsApplicationIsWaitedForBriefly) {
    const FrontmostApplication ours{kOwnPid, "Talvora", "talvora", std::nullopt};
    focusEditable();
    auto run = start("The cat.", selection());
    ASSERT_TRUE(runUntil([&] { return run->beforePasteCalls > 0; }));
    workspace.set(ours);
    main.advance(SelectionReplacer::pasteSettleDelay * 2);
    EXPECT_FALSE(run->outcome.has_value());
    EXPECT_TRUE(keys.posted.empty());
    focusEditable(); // the window manager hands the focus back
    ASSERT_TRUE(runUntil([&] { return run->outcome.has_value(); }));
    EXPECT_EQ(run->outcome, Outcome::replaced);
    EXPECT_EQ(keys.posted.size(), 1u);

    // Still ours after the waits: nothing is typed into our own window.
    keys.posted.clear();
    run = start("The dog.", selection());
    ASSERT_TRUE(runUntil([&] { return run->beforePasteCalls > 0; }));
    workspace.set(ours);
    const double start = main.now();
    ASSERT_TRUE(runUntil([&] { return run->outcome.has_value(); }));
    EXPECT_EQ(run->outcome, Outcome::copied);
    EXPECT_TRUE(keys.posted.empty());
    EXPECT_NEAR(main.now() - start,
                SelectionReplacer::pasteSettleDelay * (SelectionReplacer::kOwnWindowWaits + 1), kTolerance);
}

TEST_F(SelectionReplacerTest, AClipboardThatRefusesTheResultKeepsWhatTheUserHad) {
    for (bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "editable" : "read-only");
        keys.posted.clear();
        editable ? focusEditable() : focusReadOnly();
        pasteboard.refuseWrites = true;
        auto run = replace("The cat.");
        EXPECT_EQ(run->outcome, Outcome::copied);
        EXPECT_TRUE(keys.posted.empty()) << "pasting would put the old clipboard into the document";
        EXPECT_EQ(pasteboard.contents, usersClipboard());
        pasteboard.refuseWrites = false;
    }
}

TEST_F(SelectionReplacerTest, TwoReplacementsInOneSecondGiveBackTheUsersClipboard) {
    focusEditable();
    ASSERT_EQ(replace("First.")->outcome, Outcome::replaced);
    main.advance(0.3);
    ASSERT_EQ(replace("Second.")->outcome, Outcome::replaced);
    EXPECT_EQ(pasteboard.plainText(), "Second.");
    main.advance(SelectionReplacer::clipboardRestoreDelay);
    EXPECT_EQ(pasteboard.contents, usersClipboard()) << "not the first result";

    // A result left for a paste by hand is the user's copy from then on: a later paste gives it back.
    focusReadOnly();
    ASSERT_EQ(replace("Left.")->outcome, Outcome::copied);
    focusEditable();
    ASSERT_EQ(replace("Pasted.")->outcome, Outcome::replaced);
    main.advance(SelectionReplacer::clipboardRestoreDelay);
    EXPECT_EQ(pasteboard.plainText(), "Left.");
}

TEST_F(SelectionReplacerTest, AnApplicationThatDoesNotAnswerIsNotWaitedForOnTheMainThread) {
    Gate gate;
    auto field = FakeAccessibilityElement::make({.role = Role::TextField});
    focus(field);
    field->setBeforeRead([&] { gate.wait(); });
    auto run = start("The cat.", selection());
    ASSERT_TRUE(gate.waitForArrival());
    EXPECT_FALSE(run->outcome.has_value()) << "replace() returned while the check waits";
    main.advance(AppContextService::kEditableFocusTimeout);
    EXPECT_EQ(run->outcome, Outcome::copied);
    EXPECT_EQ(run->beforePasteCalls, 0);
    gate.open();
    settle();
    EXPECT_EQ(pasteboard.plainText(), "The cat.");
}

} // namespace
} // namespace talvora
