#include "Meetings/NotesEditorController.h"
#include "Meetings/NotesMarkdown.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

// An editor showing some notes, with the controller pointed at it.
struct Editor {
    std::shared_ptr<NotesTextView> view = std::make_shared<NotesTextView>();
    std::shared_ptr<NotesUndoManager> undo = std::make_shared<NotesUndoManager>();
    NotesEditorController controller;
    int announced = 0;

    explicit Editor(const std::string& markdown, NotesRange selection = {}) {
        view->text = NotesMarkdown::attributed(markdown);
        view->selection = selection;
        view->didChangeText = [this] { ++announced; };
        controller.setTextView(view);
        controller.setUndoManager(undo);
    }
    std::string markdown() const { return NotesMarkdown::markdown(view->text); }
    std::u16string text() const { return view->text.string(); }
};

// Selections are given as (location, length) in the text as shown (markers included).
TEST(NotesEditorCommands, ToggleBoldItalicStrikethroughOverSelection) {
    struct Case {
        const char* name;
        std::string markdown;
        NotesRange selection;
        int command; // 0 bold, 1 italic, 2 strikethrough
        std::string after;
    };
    const std::vector<Case> cases = {
        {"BoldOverPlain", "abc", {0, 3}, 0, "**abc**"},
        {"BoldOverPartlyBoldMakesAllBold", "a**b**c", {0, 3}, 0, "**abc**"},
        {"BoldOverAllBoldRemovesIt", "**abc**", {0, 3}, 0, "abc"},
        {"BoldOnPartOfWord", "abc", {1, 1}, 0, "a**b**c"},
        {"ItalicOverPartlyItalic", "*a*b", {0, 2}, 1, "*ab*"},
        {"ItalicOverAllItalicRemovesIt", "*ab*", {0, 2}, 1, "ab"},
        {"ItalicKeepsBold", "**ab**", {0, 2}, 1, "***ab***"},
        {"StrikeOverPartlyStruck", "~~a~~b", {0, 2}, 2, "~~ab~~"},
        {"StrikeOverAllStruckRemovesIt", "~~ab~~", {0, 2}, 2, "ab"},
        {"BoldOffInsideHeadingKeepsHeading", "# Title", {0, 5}, 0, "# Title"},
        {"BoldAcrossParagraphs", "a\nb", {0, 3}, 0, "**a**\n**b**"},
    };
    for (const auto& c : cases) {
        Editor e(c.markdown, c.selection);
        if (c.command == 0) e.controller.toggleTrait(NotesTrait::bold);
        if (c.command == 1) e.controller.toggleTrait(NotesTrait::italic);
        if (c.command == 2) e.controller.toggleStrikethrough();
        EXPECT_EQ(e.markdown(), c.after) << c.name;
        EXPECT_EQ(e.announced, 1) << c.name;
        EXPECT_EQ(e.undo->undoActionName(), "Formatting") << c.name;
        EXPECT_EQ(e.controller.selectionTick(), 0) << c.name;
    }
}

TEST(NotesEditorCommands, StrikethroughRemovalSetsZeroNotAbsent) {
    Editor e("~~ab~~", {0, 2});
    e.controller.toggleStrikethrough();
    EXPECT_EQ(e.view->text.attributesAt(0).strikethrough, 0);
    // A run without the attribute counts as not struck through.
    Editor partly("ab", {0, 2});
    partly.view->text.modify({0, 1}, [](NotesAttributes& a) { a.strikethrough = 1; });
    partly.controller.toggleStrikethrough();
    EXPECT_EQ(partly.markdown(), "~~ab~~");
}

TEST(NotesEditorCommands, EmptySelectionChangesOnlyTypingAttributes) {
    Editor e("abc", {1, 0});
    const NotesText before = e.view->text;
    e.controller.toggleTrait(NotesTrait::bold);
    EXPECT_TRUE(e.view->typingAttributes.font->isBold());
    e.controller.toggleTrait(NotesTrait::italic);
    EXPECT_TRUE(e.view->typingAttributes.font->italic);
    e.controller.toggleTrait(NotesTrait::bold);
    EXPECT_FALSE(e.view->typingAttributes.font->isBold());
    e.controller.toggleStrikethrough();
    EXPECT_EQ(e.view->typingAttributes.strikethrough, 1);
    e.controller.toggleStrikethrough();
    EXPECT_EQ(e.view->typingAttributes.strikethrough, 0);
    EXPECT_EQ(e.view->text, before);
    EXPECT_FALSE(e.undo->canUndo());
    EXPECT_EQ(e.announced, 0);
    EXPECT_EQ(e.controller.selectionTick(), 5);
}

TEST(NotesEditorCommands, BlockStyles) {
    struct Case {
        const char* name;
        std::string markdown;
        NotesRange selection;
        NotesBlockStyle style;
        std::u16string text; // as shown, markers included
        std::string markdownAfter;
    };
    using S = NotesBlockStyle;
    const std::vector<Case> cases = {
        {"NumberedOverThreeBodyLines",
         "a\nb\nc",
         {0, 5},
         S::numbered,
         u"1.\ta\n2.\tb\n3.\tc",
         "1. a\n2. b\n3. c"},
        {"BodyBetweenRestartsCount",
         "1. a\n2. b\n3. c",
         {5, 0},
         S::body,
         u"1.\ta\nb\n1.\tc",
         "1. a\nb\n1. c"},
        {"BodyThatLooksNumberedKeepsItsText",
         "1. a\n\\7. b",
         {5, 0},
         S::numbered,
         u"1.\ta\n2.\t7. b",
         "1. a\n2. 7. b"},
        {"BulletToBodyRemovesMarker", "- **a** b", {2, 0}, S::body, u"a b", "**a** b"},
        {"NumberedToBulletRenumbersFollowing",
         "1. a\n2. b\n3. c",
         {0, 0},
         S::bullet,
         u"\u2022\ta\n1.\tb\n2.\tc",
         "- a\n1. b\n2. c"},
        {"H1ThenBodyKeepsBold", "# Title", {0, 0}, S::h1, u"Title", "# Title"},
        {"HeadingOverTwoLines", "a\nb", {0, 3}, S::h2, u"a\nb", "## a\n## b"},
        {"CaretAtLineStartTouchesOnlyThatLine", "a\nb", {2, 0}, S::h1, u"a\nb", "a\n# b"},
        {"EmptyParagraphToH1ChangesNothing", "a\n\nb", {2, 0}, S::h1, u"a\n\nb", "a\n\nb"},
        {"EmptyParagraphToBulletGetsMarker", "a\n\nb", {2, 0}, S::bullet, u"a\n\u2022\t\nb", "a\n- \nb"},
        {"CaretAfterFinalNewlineChangesNothing", "a\n", {2, 0}, S::bullet, u"a\n", "a"},
        {"EmptyText", "", {0, 0}, S::numbered, u"", ""},
    };
    for (const auto& c : cases) {
        Editor e(c.markdown, c.selection);
        e.controller.applyBlock(c.style);
        EXPECT_EQ(e.text(), c.text) << c.name;
        EXPECT_EQ(e.markdown(), c.markdownAfter) << c.name;
        EXPECT_EQ(e.undo->undoActionName(), "Formatting") << c.name;
        EXPECT_EQ(e.controller.selectionTick(), 1) << c.name;
        EXPECT_EQ(e.announced, 1) << c.name;
    }
}

// The selection stays on the same text while markers come and go before it.
TEST(NotesEditorCommands, SelectionMovesWithItsText) {
    struct Case {
        const char* name;
        std::string markdown;
        NotesRange selection;
        NotesBlockStyle style;
        NotesRange after;
    };
    using S = NotesBlockStyle;
    const std::vector<Case> cases = {
        {"CaretAtEndOfNewBullet", "abc", {3, 0}, S::bullet, {5, 0}},
        {"CaretAtStartGoesAfterMarker", "abc", {0, 0}, S::numbered, {3, 0}},
        {"WordStaysSelected", "abc def", {4, 3}, S::bullet, {6, 3}},
        {"MarkerRemoved", "- abc", {3, 1}, S::body, {1, 1}},
        {"CaretInsideRemovedMarker", "- abc", {1, 0}, S::body, {0, 0}},
        {"AcrossTwoParagraphs", "ab\ncd", {1, 3}, S::numbered, {4, 6}},
        {"MiddleParagraphJoinsTheList", "1. a\nb\n1. c", {5, 0}, S::numbered, {8, 0}},
        {"CaretInsideMarkerOfRestyledItem", "x\n1. a\n9. b", {9, 0}, S::numbered, {9, 0}},
        {"OutOfRangeSelectionIsClamped", "ab", {9, 4}, S::h1, {2, 0}},
    };
    for (const auto& c : cases) {
        Editor e(c.markdown, c.selection);
        e.controller.applyBlock(c.style);
        EXPECT_EQ(e.view->selection, c.after) << c.name << ": " << notesUtf8(e.text());
    }
}

TEST(NotesEditorCommands, BlockStyleAttributes) {
    Editor e("**a** *b*", {0, 0});
    e.controller.applyBlock(NotesBlockStyle::numbered);
    const NotesText& t = e.view->text;
    ASSERT_EQ(t.string(), u"1.\ta b");
    EXPECT_EQ(t.attributesAt(0).color, NotesColor::secondaryLabel);
    EXPECT_EQ(t.attributesAt(0).font, notesStyleFont(NotesBlockStyle::body));
    for (size_t i = 0; i < t.length(); ++i) {
        EXPECT_EQ(t.attributesAt(i).block, 4) << i;
        EXPECT_EQ(t.attributesAt(i).paragraph, notesParagraphStyle(NotesBlockStyle::numbered)) << i;
    }
    EXPECT_TRUE(t.attributesAt(3).font->isBold());
    EXPECT_TRUE(t.attributesAt(5).font->italic);

    e.controller.applyBlock(NotesBlockStyle::h1);
    EXPECT_EQ(e.text(), u"a b");
    EXPECT_EQ(e.view->text.attributesAt(2).font, (NotesFont{22, 700, true}));
    // The heading's bold carries over to body text, which then saves as bold.
    e.controller.applyBlock(NotesBlockStyle::body);
    EXPECT_EQ(e.markdown(), "**a *****b***");
}

TEST(NotesEditorCommands, RenumberingFixesEveryNumberedMarker) {
    Editor e("1. a\n2. b\n3. c", {0, 0});
    NotesAttributes marker = e.view->text.attributesAt(5);
    e.view->text.replace({5, 1}, NotesText(u"7", marker)); // "7.\tb"
    e.view->text.erase({10, 3});                           // "c" has lost its marker
    ASSERT_EQ(e.text(), u"1.\ta\n7.\tb\nc");
    e.controller.applyBlock(NotesBlockStyle::numbered);
    EXPECT_EQ(e.text(), u"1.\ta\n2.\tb\n3.\tc");
    EXPECT_EQ(e.view->text.attributesAt(10).color, NotesColor::secondaryLabel);
    EXPECT_EQ(e.view->text.attributesAt(10).block, 4);
}

TEST(NotesEditorCommands, BulletMarkerVariantsAreRemoved) {
    for (std::u16string marker : {u"\u2022\t", u"\u2022 ", u"\u2022"}) {
        Editor e("- x", {0, 0});
        NotesAttributes a = e.view->text.attributesAt(0);
        e.view->text.replace({0, 2}, NotesText(marker, a));
        e.controller.applyBlock(NotesBlockStyle::body);
        EXPECT_EQ(e.text(), u"x");
    }
}

TEST(NotesEditorCommands, UndoRedoRestoreTextAndSelection) {
    Editor e("a\nb", {2, 1});
    const NotesText original = e.view->text;
    e.controller.applyBlock(NotesBlockStyle::numbered);
    const NotesText formatted = e.view->text;
    const NotesRange formattedSelection = e.view->selection;
    ASSERT_NE(formatted, original);

    e.undo->undo();
    EXPECT_EQ(e.view->text, original);
    EXPECT_EQ(e.view->selection, (NotesRange{2, 1}));
    EXPECT_EQ(e.undo->redoActionName(), "Formatting");
    e.undo->redo();
    EXPECT_EQ(e.view->text, formatted);
    EXPECT_EQ(e.view->selection, formattedSelection);
    e.undo->undo();
    EXPECT_EQ(e.view->text, original);
    EXPECT_EQ(e.announced, 4); // the command, undo, redo, undo
}

TEST(NotesEditorCommands, UndoClampsSelectionToRestoredText) {
    Editor e("abcdef", {0, 6});
    e.controller.toggleTrait(NotesTrait::bold);
    // The user then shortens the text and selects past the old end; undo restores the snapshot's range.
    e.view->selection = {6, 0};
    e.undo->undo();
    EXPECT_EQ(e.view->selection, (NotesRange{0, 6}));
    // A snapshot whose range lies beyond the text is clamped.
    Editor f("ab", {0, 2});
    f.controller.toggleTrait(NotesTrait::bold);
    f.view->text = NotesText(u"x", {});
    f.undo->undo();
    EXPECT_EQ(f.view->selection, (NotesRange{0, 2}));
}

TEST(NotesEditorCommands, FallsBackToTheViewsUndoManager) {
    Editor e("ab", {0, 2});
    auto own = std::make_shared<NotesUndoManager>();
    e.view->undoManager = own;
    e.controller.setUndoManager({});
    e.controller.toggleTrait(NotesTrait::bold);
    EXPECT_TRUE(own->canUndo());
    // Without any undo manager the edit stands without an undo step.
    e.view->undoManager.reset();
    e.controller.toggleTrait(NotesTrait::italic);
    EXPECT_EQ(e.markdown(), "***ab***");
}

TEST(NotesEditorCommands, NothingHappensOnceTheViewIsGone) {
    Editor e("ab", {0, 2});
    e.controller.toggleTrait(NotesTrait::bold);
    std::weak_ptr<NotesTextView> weak = e.view;
    e.view.reset();
    ASSERT_TRUE(weak.expired());
    e.controller.toggleTrait(NotesTrait::bold);
    e.controller.toggleStrikethrough();
    e.controller.applyBlock(NotesBlockStyle::h1);
    EXPECT_EQ(e.controller.selectionTick(), 0);
    // The pending step restores nothing but still leaves its opposite for redo.
    e.undo->undo();
    EXPECT_TRUE(e.undo->canRedo());
}

TEST(NotesEditorCommands, LeadingMarkerLength) {
    using S = NotesBlockStyle;
    struct Case {
        std::u16string text;
        S style;
        size_t length;
    };
    const std::vector<Case> cases = {
        {u"12.\tx", S::numbered, 4},  {u"1. x", S::numbered, 3},   {u"1.x", S::numbered, 2},
        {u"1.", S::numbered, 2},      {u"12", S::numbered, 0},     {u".\tx", S::numbered, 0},
        {u"\u2022\tx", S::bullet, 2}, {u"\u2022 x", S::bullet, 2}, {u"\u2022x", S::bullet, 1},
        {u"-\tx", S::bullet, 0},      {u"1.\tx", S::body, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotesEditorController::leadingMarkerLength(c.text, c.style), c.length) << notesUtf8(c.text);
}

} // namespace
} // namespace talvora
