#include "ui/notes/NotesTextDocument.h"

#include <QBrush>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <vector>

namespace talvora {
namespace {

QString qstring(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

std::u16string u16(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
}

QTextCharFormat toCharFormat(const NotesAttributes& a, const NotesTextDocument::Colors& colors) {
    QTextCharFormat f;
    if (a.font) {
        f.setFontPointSize(a.font->pointSize);
        f.setFontWeight(a.font->weight);
        f.setFontItalic(a.font->italic);
    }
    if (a.color) {
        f.setForeground(QBrush(*a.color == NotesColor::label ? colors.label : colors.secondaryLabel));
        f.setProperty(NotesTextDocument::kColorProperty, static_cast<int>(*a.color));
    }
    if (a.strikethrough) f.setFontStrikeOut(*a.strikethrough != 0);
    if (a.block) f.setProperty(NotesTextDocument::kBlockProperty, static_cast<qlonglong>(*a.block));
    return f;
}

QTextBlockFormat blockFormat(const std::optional<NotesParagraphStyle>& p) {
    QTextBlockFormat f;
    if (!p) return f;
    f.setProperty(NotesTextDocument::kParagraphProperty, true);
    f.setLineHeight(p->lineSpacing, QTextBlockFormat::LineDistanceHeight);
    f.setBottomMargin(p->paragraphSpacing);
    f.setLeftMargin(p->headIndent);
    f.setTextIndent(p->firstLineHeadIndent - p->headIndent);
    QList<QTextOption::Tab> tabs;
    for (const auto& stop : p->tabStops) tabs.append(QTextOption::Tab(stop.location, QTextOption::LeftTab));
    f.setTabPositions(tabs);
    return f;
}

bool isInteger(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return true;
    default: return false;
    }
}

NotesAttributes toAttributes(const QTextCharFormat& f) {
    NotesAttributes a;
    if (f.hasProperty(QTextFormat::FontPointSize) || f.hasProperty(QTextFormat::FontWeight) ||
        f.hasProperty(QTextFormat::FontItalic)) {
        NotesFont font;
        if (f.hasProperty(QTextFormat::FontPointSize)) font.pointSize = f.fontPointSize();
        if (f.hasProperty(QTextFormat::FontWeight)) font.weight = f.fontWeight();
        font.italic = f.fontItalic();
        a.font = font;
    }
    const QVariant color = f.property(NotesTextDocument::kColorProperty);
    if (isInteger(color) && (color.toInt() == 0 || color.toInt() == 1))
        a.color = static_cast<NotesColor>(color.toInt());
    if (f.hasProperty(QTextFormat::FontStrikeOut)) a.strikethrough = f.fontStrikeOut() ? 1 : 0;
    const QVariant block = f.property(NotesTextDocument::kBlockProperty);
    if (isInteger(block)) a.block = block.toLongLong();
    return a;
}

std::optional<NotesParagraphStyle> paragraphStyle(const QTextBlockFormat& f) {
    if (!f.boolProperty(NotesTextDocument::kParagraphProperty)) return std::nullopt;
    NotesParagraphStyle p;
    p.lineSpacing = f.lineHeightType() == QTextBlockFormat::LineDistanceHeight ? f.lineHeight() : 0;
    p.paragraphSpacing = f.bottomMargin();
    p.headIndent = f.leftMargin();
    p.firstLineHeadIndent = f.leftMargin() + f.textIndent();
    for (const auto& tab : f.tabPositions()) p.tabStops.push_back({tab.position});
    return p;
}

// Fills an empty document from the cursor at its start.
void insertText(const NotesText& text, QTextCursor& cursor, const NotesTextDocument::Colors& colors) {
    const std::u16string& s = text.string();
    size_t start = 0;
    bool first = true;
    std::optional<NotesAttributes> lineBreak; // the break that ended the previous line
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != u'\n') continue;
        const NotesRange line{start, i - start};
        const auto runs = text.runs(line);
        // A paragraph is laid out by the first of its characters that says how.
        std::optional<NotesParagraphStyle> paragraph;
        for (const auto& run : runs) {
            if (run.attributes.paragraph) {
                paragraph = run.attributes.paragraph;
                break;
            }
        }
        if (first) {
            cursor.setBlockFormat(blockFormat(paragraph));
            first = false;
        } else {
            cursor.insertBlock(blockFormat(paragraph), toCharFormat(*lineBreak, colors));
        }
        for (const auto& run : runs)
            cursor.insertText(qstring(std::u16string_view(s).substr(run.range.location, run.range.length)),
                              toCharFormat(run.attributes, colors));
        if (i < s.size()) lineBreak = text.attributesAt(i);
        start = i + 1;
    }
}

} // namespace

void NotesTextDocument::write(const NotesText& text, QTextDocument& document, const Colors& colors) {
    document.clear();
    QTextCursor cursor(&document);
    insertText(text, cursor, colors);
}

void NotesTextDocument::replaceContent(const NotesText& text, QTextDocument& document, const Colors& colors,
                                       const NotesAttributes& firstLine) {
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockCharFormat(toCharFormat(firstLine, colors));
    insertText(text, cursor, colors);
    cursor.endEditBlock();
}

QTextCharFormat NotesTextDocument::charFormat(const NotesAttributes& attributes, const Colors& colors) {
    return toCharFormat(attributes, colors);
}

NotesAttributes NotesTextDocument::attributes(const QTextCharFormat& format) { return toAttributes(format); }

NotesText NotesTextDocument::read(const QTextDocument& document) {
    NotesText out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) out.append(u"\n", toAttributes(block.charFormat()));
        const auto paragraph = paragraphStyle(block.blockFormat());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            NotesAttributes a = toAttributes(fragment.charFormat());
            a.paragraph = paragraph;
            out.append(u16(fragment.text()), a);
        }
    }
    return out;
}

} // namespace talvora
