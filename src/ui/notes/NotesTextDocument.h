#pragma once

#include "Meetings/NotesText.h"

#include <QColor>
#include <QTextFormat>

#include <optional>

class QTextDocument;

namespace talvora {

// Moves the notes' styled text into the text document the editor view shows, and back. One document block
// per line; each line's paragraph style becomes its block format, and the attributes of the line break
// after a line travel as the character format of the next block. The block style and the colour's role
// ride along as properties of our own, so they survive the trip unchanged.
class NotesTextDocument {
public:
    static constexpr int kBlockProperty = QTextFormat::UserProperty + 1;     // the stored block style
    static constexpr int kColorProperty = QTextFormat::UserProperty + 2;     // NotesColor
    static constexpr int kParagraphProperty = QTextFormat::UserProperty + 3; // block format holds a style

    struct Colors {
        QColor label{0x1d, 0x1d, 0x1f};
        QColor secondaryLabel{0x86, 0x86, 0x8b};
    };

    static void write(const NotesText& text, QTextDocument& document, const Colors& colors);
    static void write(const NotesText& text, QTextDocument& document) { write(text, document, Colors{}); }
    // The same as one edit of the document that an editor shows: its views lay it out once, keep their
    // scroll position, and the document's undo history is left alone. The first block's own character
    // format (what is typed into an empty first line) becomes `firstLine`.
    static void replaceContent(const NotesText& text, QTextDocument& document, const Colors& colors,
                               const NotesAttributes& firstLine);
    // Text the document got some other way (typed or pasted) reads with whatever attributes it has.
    static NotesText read(const QTextDocument& document);

    // One run's attributes as a character format, and back.
    static QTextCharFormat charFormat(const NotesAttributes& attributes, const Colors& colors);
    static NotesAttributes attributes(const QTextCharFormat& format);
};

} // namespace talvora
