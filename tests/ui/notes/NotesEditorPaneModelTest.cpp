#include "ui/notes/NotesEditorPaneModel.h"

#include "Meetings/NotesMarkdown.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace talvora {
namespace {

// The editor's model on a plain text document, worked the way the text area works it: typing inserts at
// the selection with the format there, Return the model does not take splits the block, and every caret
// move is reported back.
class Editor {
public:
    explicit Editor(const std::string& markdown) {
        QObject::connect(&model, &NotesEditorPaneModel::edited,
                         [this](const QString& m) { edits.push_back(m.toStdString()); });
        QObject::connect(&model, &NotesEditorPaneModel::selectRequested, [this](int start, int end) {
            anchor_ = start;
            position_ = end;
        });
        model.setMarkdown(QString::fromStdString(markdown));
        model.attach(&document);
    }

    std::string markdown() const { return NotesMarkdown::markdown(model.text()); }
    std::string shownMarkdown() const { return NotesMarkdown::markdown(NotesTextDocument::read(document)); }

    void select(int start, int end) {
        anchor_ = start;
        position_ = end;
        model.setSelection(start, end);
    }
    void caret(int at) { select(at, at); }
    void type(const QString& text) {
        for (QChar c : text) {
            QTextCursor cursor = selected();
            cursor.insertText(QString(c));
            caret(cursor.position());
        }
    }
    void backspace() {
        QTextCursor cursor = selected();
        cursor.deletePreviousChar();
        caret(cursor.position());
    }
    void pressReturn() {
        if (model.returnPressed()) return;
        QTextCursor cursor = selected();
        cursor.insertBlock();
        caret(cursor.position());
    }
    int anchor() const { return anchor_; }
    int position() const { return position_; }

    QTextDocument document;
    NotesEditorPaneModel model;
    std::vector<std::string> edits;

private:
    QTextCursor selected() {
        QTextCursor cursor(&document);
        cursor.setPosition(anchor_);
        cursor.setPosition(position_, QTextCursor::KeepAnchor);
        return cursor;
    }
    int anchor_ = 0;
    int position_ = 0;
};

TEST(NotesEditorPaneModel, LoadsTheMarkdownWithoutReportingAnEdit) {
    Editor editor("# Plan\nWe met.\n- one **bold**\n1. a\n2. b");
    EXPECT_TRUE(editor.edits.empty());
    EXPECT_EQ(editor.shownMarkdown(), "# Plan\nWe met.\n- one **bold**\n1. a\n2. b");
    EXPECT_EQ(editor.document.toPlainText(), QString::fromUtf8("Plan\nWe met.\n\xe2\x80\xa2\tone bold\n1.\ta\n2.\tb"));
    EXPECT_FALSE(editor.model.canUndo());
    EXPECT_FALSE(editor.document.isUndoRedoEnabled());

    editor.caret(4);
    editor.type("s");
    ASSERT_EQ(editor.edits.size(), 1u);
    EXPECT_EQ(editor.edits[0], "# Plans\nWe met.\n- one **bold**\n1. a\n2. b");
}

TEST(NotesEditorPaneModel, OnlyANewRevisionReloads) {
    Editor editor("first line\nsecond");
    editor.caret(17);
    editor.type("!");
    ASSERT_TRUE(editor.model.canUndo());
    editor.edits.clear();

    editor.model.setMarkdown("replaced");
    EXPECT_EQ(editor.markdown(), "first line\nsecond!");
    EXPECT_EQ(editor.shownMarkdown(), "first line\nsecond!");

    // The caret keeps its place, or goes to the end of a shorter text; the history starts afresh.
    editor.model.setRevision(1);
    EXPECT_EQ(editor.shownMarkdown(), "replaced");
    EXPECT_EQ(editor.position(), 8);
    EXPECT_EQ(editor.anchor(), 8);
    EXPECT_FALSE(editor.model.canUndo());
    EXPECT_TRUE(editor.edits.empty());

    editor.caret(3);
    editor.model.setMarkdown("a much longer text than before");
    editor.model.setRevision(2);
    EXPECT_EQ(editor.position(), 3);
    editor.model.setRevision(2);
    EXPECT_TRUE(editor.edits.empty());
}

TEST(NotesEditorPaneModel, LoadsOnlyOnceItsViewIsComplete) {
    QTextDocument document;
    NotesEditorPaneModel model;
    model.classBegin();
    model.attach(&document);
    model.setRevision(4);
    model.setMarkdown("## Notes");
    EXPECT_TRUE(document.isEmpty());
    model.componentComplete();
    EXPECT_EQ(NotesMarkdown::markdown(NotesTextDocument::read(document)), "## Notes");
    model.setRevision(4);
    model.setMarkdown("other");
    EXPECT_EQ(NotesMarkdown::markdown(NotesTextDocument::read(document)), "## Notes");
}

struct CommandCase {
    const char* name;
    const char* markdown;
    int start, end;
    std::function<void(NotesEditorPaneModel&)> run;
    const char* expected;
};

TEST(NotesEditorPaneModel, ToolbarCommandsActOnTheSelectionAsOneUndoStep) {
    using M = NotesEditorPaneModel;
    const CommandCase cases[] = {
        {"bold", "Hello world", 6, 11, [](M& m) { m.toggleBold(); }, "Hello **world**"},
        {"bold off", "Hello **world**", 6, 11, [](M& m) { m.toggleBold(); }, "Hello world"},
        {"italic", "Hello world", 0, 5, [](M& m) { m.toggleItalic(); }, "*Hello* world"},
        {"strikethrough", "Hello world", 0, 11, [](M& m) { m.toggleStrikethrough(); }, "~~Hello world~~"},
        {"heading 1", "Title\nbody", 2, 2, [](M& m) { m.applyBlock(M::Heading1); }, "# Title\nbody"},
        {"heading 2", "Title\nbody", 0, 7, [](M& m) { m.applyBlock(M::Heading2); }, "## Title\n## body"},
        {"bullets", "a\nb\nc", 0, 3, [](M& m) { m.applyBlock(M::BulletedList); }, "- a\n- b\nc"},
        {"numbers", "a\nb\nc", 0, 5, [](M& m) { m.applyBlock(M::NumberedList); }, "1. a\n2. b\n3. c"},
        {"body", "- a\n# b", 0, 7, [](M& m) { m.applyBlock(M::Body); }, "a\n**b**"},
        {"renumbers", "1. a\n2. b\n3. c", 5, 5, [](M& m) { m.applyBlock(M::Body); }, "1. a\nb\n1. c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor(c.markdown);
        editor.select(c.start, c.end);
        const std::string before = editor.markdown();
        c.run(editor.model);
        EXPECT_EQ(editor.markdown(), c.expected);
        EXPECT_EQ(editor.shownMarkdown(), c.expected);
        ASSERT_EQ(editor.edits.size(), 1u);
        EXPECT_EQ(editor.edits.back(), c.expected);

        editor.model.undo();
        EXPECT_EQ(editor.shownMarkdown(), before);
        EXPECT_EQ(editor.edits.back(), before);
        EXPECT_EQ(std::min(editor.anchor(), editor.position()), c.start);
        EXPECT_FALSE(editor.model.canUndo());
        editor.model.redo();
        EXPECT_EQ(editor.shownMarkdown(), c.expected);
        EXPECT_EQ(editor.edits.size(), 3u);
    }
}

TEST(NotesEditorPaneModel, ACommandKeepsTheSelectionOnItsText) {
    Editor editor("one\ntwo");
    editor.select(4, 7);
    editor.model.applyBlock(NotesEditorPaneModel::BulletedList);
    // The marker goes before the selected word.
    EXPECT_EQ(editor.anchor(), 6);
    EXPECT_EQ(editor.position(), 9);
    editor.model.toggleBold();
    EXPECT_EQ(editor.markdown(), "one\n- **two**");
}

TEST(NotesEditorPaneModel, AStyleChosenAtTheCaretIsWhatIsTypedNext) {
    Editor editor("Hello ");
    editor.caret(6);
    editor.model.toggleBold();
    EXPECT_TRUE(editor.edits.empty());
    EXPECT_FALSE(editor.model.canUndo());
    editor.type("world");
    EXPECT_EQ(editor.edits.back(), "Hello **world**");
    EXPECT_EQ(editor.edits.size(), 5u);

    editor.model.toggleBold();
    editor.model.toggleStrikethrough();
    editor.type(" gone");
    EXPECT_EQ(editor.markdown(), "Hello **world**~~ gone~~");

    // Moving the caret away drops the choice.
    editor.model.toggleItalic();
    editor.caret(0);
    editor.caret(editor.document.characterCount() - 1);
    editor.type("!");
    EXPECT_EQ(editor.markdown(), "Hello **world**~~ gone!~~");
}

TEST(NotesEditorPaneModel, TypingIsUndoneAStretchAtATime) {
    Editor editor("");
    editor.type("Hello ");
    editor.model.toggleBold();
    editor.type("world");
    editor.caret(0);
    editor.type(">");
    EXPECT_EQ(editor.markdown(), ">Hello **world**");
    // The caret moved: a new stretch.
    editor.model.undo();
    EXPECT_EQ(editor.markdown(), "Hello **world**");
    EXPECT_EQ(editor.position(), 0);
    editor.model.undo();
    EXPECT_EQ(editor.markdown(), "Hello ");
    editor.model.undo();
    EXPECT_EQ(editor.markdown(), "");
    EXPECT_FALSE(editor.model.canUndo());
    editor.model.redo();
    editor.model.redo();
    EXPECT_EQ(editor.markdown(), "Hello **world**");

    // Deleting backwards is a stretch of its own, after which typing starts another.
    Editor deleting("abcdef");
    deleting.caret(6);
    deleting.backspace();
    deleting.backspace();
    deleting.backspace();
    deleting.type("XY");
    EXPECT_EQ(deleting.markdown(), "abcXY");
    deleting.model.undo();
    EXPECT_EQ(deleting.markdown(), "abc");
    deleting.model.undo();
    EXPECT_EQ(deleting.markdown(), "abcdef");
    EXPECT_EQ(deleting.position(), 6);
}

TEST(NotesEditorPaneModel, TypedFormattingAndTypingShareOneHistory) {
    Editor editor("plain");
    editor.caret(5);
    editor.type(" text");
    editor.select(0, 5);
    editor.model.toggleItalic();
    editor.caret(10);
    editor.type(".");
    EXPECT_EQ(editor.markdown(), "*plain* text.");
    editor.model.undo();
    EXPECT_EQ(editor.markdown(), "*plain* text");
    editor.model.undo();
    EXPECT_EQ(editor.markdown(), "plain text");
    EXPECT_EQ(editor.anchor(), 0);
    EXPECT_EQ(editor.position(), 5);
    editor.model.undo();
    EXPECT_EQ(editor.markdown(), "plain");
}

struct ReturnCase {
    const char* name;
    const char* markdown;
    int caret;
    const char* typed;
    const char* expected;
    int caretAfterReturn;
};

TEST(NotesEditorPaneModel, ReturnAfterAHeadingStartsBodyText) {
    const ReturnCase cases[] = {
        {"end of a heading", "# Title\nnext", 5, "body", "# Title\nbody\nnext", 6},
        {"end of a second-level heading", "## Title", 5, "x", "## Title\nx", 6},
        {"middle of a heading", "# Title", 2, "", "# Ti\n# tle", 3},
        {"start, before a heading", "# Title", 0, "", "\n# Title", 1},
        {"bullet item", "- item", 6, "next", "- item\n- next", 7},
        {"numbered item", "1. one", 6, "two", "1. one\n2. two", 7},
        {"body", "a line", 6, "b", "a line\nb", 7},
        {"empty notes", "", 0, "a", "\na", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor(c.markdown);
        editor.caret(c.caret);
        editor.pressReturn();
        EXPECT_EQ(editor.position(), c.caretAfterReturn);
        ASSERT_EQ(editor.edits.size(), 1u);
        editor.type(c.typed);
        EXPECT_EQ(editor.markdown(), c.expected);
        EXPECT_EQ(editor.edits.back(), c.expected);
    }
}

TEST(NotesEditorPaneModel, TheLineAfterAHeadingIsBodyTextInTheDocument) {
    Editor editor("# Title");
    editor.caret(5);
    editor.pressReturn();
    editor.type("x");
    const QTextBlock body = editor.document.lastBlock();
    const QTextCharFormat format = body.begin().fragment().charFormat();
    EXPECT_EQ(format.fontPointSize(), 13);
    EXPECT_EQ(format.fontWeight(), 400);
    EXPECT_EQ(format.property(NotesTextDocument::kBlockProperty).toInt(), 0);
    // One step undoes the typing, the next the new line.
    editor.model.undo();
    EXPECT_EQ(editor.model.text().string(), u"Title\n");
    editor.model.undo();
    EXPECT_EQ(editor.model.text().string(), u"Title");
}

TEST(NotesEditorPaneModel, NotEditableTakesNoReturnAndNoUndo) {
    Editor editor("# Title");
    editor.caret(5);
    editor.type("s");
    editor.model.setEditable(false);
    EXPECT_FALSE(editor.model.returnPressed());
    editor.model.undo();
    EXPECT_EQ(editor.markdown(), "# Titles");
    // The toolbar still acts; the host disables it while notes are written again.
    editor.select(0, 6);
    editor.model.applyBlock(NotesEditorPaneModel::Body);
    EXPECT_EQ(editor.markdown(), "**Titles**");
}

TEST(NotesEditorPaneModel, SelectionChangesRaiseTheTick) {
    Editor editor("abc");
    const int before = editor.model.selectionTick();
    editor.select(0, 2);
    editor.select(0, 2);
    EXPECT_EQ(editor.model.selectionTick(), before + 1);
}

TEST(NotesEditorPaneModel, PastedLinesAreOneStepAndReportedOnce) {
    Editor editor("- a");
    editor.caret(3);
    QTextCursor cursor(&editor.document);
    cursor.setPosition(3);
    cursor.insertText(QStringLiteral("b\nc"));
    EXPECT_EQ(editor.edits.size(), 1u);
    // The new line carries on the item it was typed in.
    EXPECT_EQ(editor.markdown(), "- ab\n- c");
    editor.model.undo();
    EXPECT_EQ(editor.markdown(), "- a");
}

TEST(NotesEditorPaneModel, TextTypedAfterAListMarkerIsNotGrey) {
    Editor editor("a\n\nb");
    editor.caret(2);
    editor.model.applyBlock(NotesEditorPaneModel::BulletedList);
    EXPECT_EQ(editor.position(), 4);
    editor.type("milk");
    EXPECT_EQ(editor.markdown(), "a\n- milk\nb");
    const auto runs = editor.model.text().runs({2, 6});
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].attributes.color, NotesColor::secondaryLabel);
    EXPECT_EQ(runs[1].attributes.color, NotesColor::label);
    EXPECT_EQ(runs[1].attributes.block, static_cast<int64_t>(NotesBlockStyle::bullet));
}

} // namespace
} // namespace talvora
