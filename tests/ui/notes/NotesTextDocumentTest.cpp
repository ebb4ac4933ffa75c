#include "ui/notes/NotesTextDocument.h"

#include "Meetings/NotesEditorController.h"
#include "Meetings/NotesMarkdown.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <string>

namespace talvora {
namespace {

NotesText throughDocument(const NotesText& text) {
    QTextDocument document;
    NotesTextDocument::write(text, document);
    return NotesTextDocument::read(document);
}

TEST(NotesTextDocument, StyledTextSurvivesTheDocument) {
    const char* samples[] = {
        "",
        "# Title\nBody",
        "## Summary\nWe met.\n\n## Key points\n- one **bold** and *it*\n- ~~gone~~\n\n1. a\n2. b",
        "\n\nx\n",
        "***x*** \xf0\x9f\x91\x8d caf\xc3\xa9",
        "\\# not a heading\n# \n- ",
    };
    for (const char* markdown : samples) {
        const NotesText text = NotesMarkdown::attributed(markdown);
        const NotesText back = throughDocument(text);
        EXPECT_EQ(back.string(), text.string()) << markdown;
        EXPECT_EQ(back, text) << markdown;
        EXPECT_EQ(NotesMarkdown::markdown(back), NotesMarkdown::markdown(text)) << markdown;
    }
}

TEST(NotesTextDocument, EditedTextSurvivesTheDocument) {
    // Renumbered markers carry no paragraph style of their own; the Markdown is what matters.
    auto view = std::make_shared<NotesTextView>();
    view->text = NotesMarkdown::attributed("a\nb\n- c");
    view->selection = {0, 3};
    NotesEditorController controller;
    controller.setTextView(view);
    controller.applyBlock(NotesBlockStyle::numbered);
    view->selection = {3, 1};
    controller.toggleStrikethrough();
    const NotesText back = throughDocument(view->text);
    EXPECT_EQ(back.string(), view->text.string());
    EXPECT_EQ(NotesMarkdown::markdown(back), "1. ~~a~~\n2. b\n- c");
}

TEST(NotesTextDocument, DocumentShowsBlocksFontsAndMarkers) {
    QTextDocument document;
    NotesTextDocument::Colors colors;
    NotesTextDocument::write(NotesMarkdown::attributed("# Title\n- item\nplain"), document, colors);
    ASSERT_EQ(document.blockCount(), 3);
    EXPECT_EQ(document.toPlainText(), QString::fromUtf8("Title\n\xe2\x80\xa2\titem\nplain"));

    const QTextBlock heading = document.firstBlock();
    const QTextCharFormat headingFormat = heading.begin().fragment().charFormat();
    EXPECT_EQ(headingFormat.fontPointSize(), 22);
    EXPECT_EQ(headingFormat.fontWeight(), 700);
    EXPECT_EQ(heading.blockFormat().bottomMargin(), 6);

    const QTextBlock item = heading.next();
    EXPECT_EQ(item.blockFormat().leftMargin(), 20);
    EXPECT_EQ(item.blockFormat().textIndent(), -20);
    ASSERT_EQ(item.blockFormat().tabPositions().size(), 1);
    EXPECT_EQ(item.blockFormat().tabPositions()[0].position, 20);
    const QTextFragment marker = item.begin().fragment();
    EXPECT_EQ(marker.text(), QString::fromUtf8("\xe2\x80\xa2\t"));
    EXPECT_EQ(marker.charFormat().foreground().color(), colors.secondaryLabel);
    EXPECT_EQ(marker.charFormat().property(NotesTextDocument::kBlockProperty).toInt(), 3);
    // The break after the heading travels as the item block's character format.
    EXPECT_EQ(item.charFormat().fontPointSize(), 22);
    EXPECT_EQ(item.charFormat().property(NotesTextDocument::kBlockProperty).toInt(), 1);
}

TEST(NotesTextDocument, ForeignTextReadsByItsFormatting) {
    struct Case {
        const char* name;
        QString html;
        bool plain;
        std::string markdown;
    };
    const Case cases[] = {
        {"PlainLinesAreBody", "# x\n- y\n3. z", true, "\\# x\n\\- y\n\\3. z"},
        {"PastedBoldAndStrike", "<b>bold</b> <s>x</s> <i>i</i>", false, "**bold** ~~x~~ *i*"},
        {"PastedParagraphs", "<p>one</p><p>two</p>", false, "one\ntwo"},
    };
    for (const auto& c : cases) {
        QTextDocument document;
        if (c.plain)
            document.setPlainText(c.html);
        else
            document.setHtml(c.html);
        EXPECT_EQ(NotesMarkdown::markdown(NotesTextDocument::read(document)), c.markdown) << c.name;
    }
}

TEST(NotesTextDocument, DamagedPropertiesReadAsAbsent) {
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat format;
    format.setProperty(NotesTextDocument::kBlockProperty, QStringLiteral("1"));
    format.setProperty(NotesTextDocument::kColorProperty, 7);
    cursor.insertText("x", format);
    const NotesText text = NotesTextDocument::read(document);
    EXPECT_FALSE(text.attributesAt(0).block.has_value());
    EXPECT_FALSE(text.attributesAt(0).color.has_value());
    EXPECT_EQ(NotesMarkdown::markdown(text), "x");
}

} // namespace
} // namespace talvora
