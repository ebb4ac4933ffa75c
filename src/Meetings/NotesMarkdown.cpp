#include "Meetings/NotesMarkdown.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <memory>
#include <utility>
#include <vector>

namespace talvora {
namespace {

using Clusters = std::vector<std::u16string>;

bool isNumeric(char32_t c) { return u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE; }

// The length of the leading run of numeric characters (in code units).
size_t numericPrefixLength(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        UChar32 c;
        size_t next = i;
        U16_NEXT(s.data(), next, s.size(), c);
        if (!isNumeric(static_cast<char32_t>(c))) break;
        i = next;
    }
    return i;
}

bool isSpaceOrTab(char16_t c) { return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR; }

std::u16string trimmedSpaces(std::u16string_view s) {
    size_t start = 0, end = s.size();
    while (start < end && isSpaceOrTab(s[start])) ++start;
    while (end > start && isSpaceOrTab(s[end - 1])) --end;
    return std::u16string(s.substr(start, end - start));
}

// "12. rest" -> "rest"; anything else -> nothing.
std::optional<std::u16string_view> stripOrderedPrefix(std::u16string_view line) {
    size_t digits = numericPrefixLength(line);
    if (digits == 0 || line.size() < digits + 2 || line[digits] != u'.' || line[digits + 1] != u' ')
        return std::nullopt;
    return line.substr(digits + 2);
}

struct Classified {
    NotesBlockStyle style;
    std::u16string_view content;
};

Classified classifyPlain(std::u16string_view line) {
    if (line.starts_with(u"## ")) return {NotesBlockStyle::h2, line.substr(3)};
    if (line.starts_with(u"# ")) return {NotesBlockStyle::h1, line.substr(2)};
    if (line.starts_with(u"- ") || line.starts_with(u"* ")) return {NotesBlockStyle::bullet, line.substr(2)};
    if (auto rest = stripOrderedPrefix(line)) return {NotesBlockStyle::numbered, *rest};
    return {NotesBlockStyle::body, line};
}

Classified classify(std::u16string_view line) {
    // A body line that would read as a heading or a list item is saved behind a backslash; the backslash
    // is not part of its text. ("\* " needs no such care: the inline escape already covers it.)
    if (line.starts_with(u"\\") && line.size() > 1 && line[1] != u'*') {
        auto rest = line.substr(1);
        if (classifyPlain(rest).style != NotesBlockStyle::body) return {NotesBlockStyle::body, rest};
    }
    return classifyPlain(line);
}

// `it` is a character break iterator made once per conversion (making one costs more than a line).
Clusters clusters(std::u16string_view text, icu::BreakIterator* it) {
    Clusters result;
    if (text.empty()) return result;
    icu::UnicodeString unicode(false, text.data(), static_cast<int32_t>(text.size()));
    if (!it) {
        for (char16_t c : text) result.emplace_back(1, c);
        return result;
    }
    it->setText(unicode);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        result.emplace_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    return result;
}

bool hasClosingDelimiter(const Clusters& c, size_t from, std::u16string_view marker) {
    const size_t n = c.size();
    const size_t width = marker.size(); // the markers are ASCII, one cluster per character
    size_t i = from;
    while (i < n) {
        if (c[i] == u"\\") {
            i += 2;
            continue;
        }
        if (width == 1 && c[i] == u"*") {
            if (i + 1 < n && c[i + 1] == u"*") {
                i += 2;
                continue;
            }
            return true;
        }
        if (i + width <= n) {
            bool match = true;
            for (size_t k = 0; k < width; ++k) match = match && c[i + k] == std::u16string(1, marker[k]);
            if (match) return true;
        }
        ++i;
    }
    return false;
}

NotesText inlineText(std::u16string_view content, NotesBlockStyle style, icu::BreakIterator* breaks) {
    const Clusters c = clusters(content, breaks);
    const size_t n = c.size();
    NotesText out;
    std::u16string buffer;
    bool bold = false, italic = false, strike = false;
    auto flush = [&] {
        if (buffer.empty()) return;
        NotesAttributes a;
        NotesFont font = notesStyleFont(style);
        if (bold) font = font.withBold(true);
        if (italic) font = font.withItalic(true);
        a.font = font;
        a.color = NotesColor::label;
        a.block = static_cast<int64_t>(style);
        if (strike) a.strikethrough = 1;
        out.append(std::move(buffer), a);
        buffer.clear();
    };
    auto pairAt = [&](size_t i, std::u16string_view ch) { return c[i] == ch && i + 1 < n && c[i + 1] == ch; };
    size_t i = 0;
    while (i < n) {
        if (c[i] == u"\\" && i + 1 < n &&
            (c[i + 1] == u"\\" || c[i + 1] == u"*" || c[i + 1] == u"_" || c[i + 1] == u"~")) {
            buffer += c[i + 1];
            i += 2;
        } else if (pairAt(i, u"*") || pairAt(i, u"~")) {
            bool& flag = c[i] == u"*" ? bold : strike;
            std::u16string_view marker = c[i] == u"*" ? u"**" : u"~~";
            if (!flag && !hasClosingDelimiter(c, i + 2, marker)) {
                buffer += c[i];
                i += 1;
            } else {
                flush();
                flag = !flag;
                i += 2;
            }
        } else if (c[i] == u"*") {
            if (!italic && !hasClosingDelimiter(c, i + 1, u"*")) {
                buffer += c[i];
            } else {
                flush();
                italic = !italic;
            }
            i += 1;
        } else {
            buffer += c[i];
            i += 1;
        }
    }
    flush();
    return out;
}

NotesText newline(NotesBlockStyle style) {
    NotesAttributes a;
    a.font = notesStyleFont(style);
    a.block = static_cast<int64_t>(style);
    return NotesText(u"\n", a);
}

std::u16string escapeInline(std::u16string_view text) {
    std::u16string out;
    for (char16_t ch : text) {
        if (ch == u'\\' || ch == u'*' || ch == u'_' || ch == u'~') out += u'\\';
        out += ch;
    }
    return out;
}

std::u16string inlineMarkdown(const NotesText& text, NotesRange range, NotesBlockStyle style) {
    const NotesFont base = notesStyleFont(style);
    std::u16string out;
    for (const auto& run : text.runs(range)) {
        if (run.range.length == 0) continue;
        const auto& a = run.attributes;
        bool bold = a.font && a.font->isBold() && !base.isBold();
        bool italic = a.font && a.font->italic && !base.italic;
        bool strike = a.strikethrough && *a.strikethrough != 0;
        std::u16string open, close;
        if (strike) open += u"~~";
        if (bold) open += u"**";
        if (italic) open += u"*";
        if (italic) close += u"*";
        if (bold) close += u"**";
        if (strike) close += u"~~";
        out += open;
        out += escapeInline(std::u16string_view(text.string()).substr(run.range.location, run.range.length));
        out += close;
    }
    return out;
}

std::u16string stripBulletMarker(const std::u16string& text) {
    for (std::u16string_view prefix : {u"\u2022\t", u"\u2022 ", u"\u2022"}) {
        if (text.starts_with(prefix)) return trimmedSpaces(std::u16string_view(text).substr(prefix.size()));
    }
    return text;
}

// Removes the number a numbered paragraph starts with. The number only counts as a marker when a blank or
// the end of the text follows its ".", so a text like "3.5 apples" keeps its figure.
std::u16string stripNumberMarker(const std::u16string& text) {
    size_t digits = numericPrefixLength(text);
    if (digits == 0 || digits >= text.size() || text[digits] != u'.') return text;
    size_t i = digits + 1;
    if (i < text.size() && text[i] != u' ' && text[i] != u'\t') return text;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    return text.substr(i);
}

std::vector<std::u16string_view> splitLines(std::u16string_view s) {
    std::vector<std::u16string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == u'\n') {
            lines.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

} // namespace

NotesText NotesMarkdown::marker(const std::u16string& text, NotesBlockStyle style) {
    NotesAttributes a;
    a.font = notesStyleFont(NotesBlockStyle::body);
    a.color = NotesColor::secondaryLabel;
    a.block = static_cast<int64_t>(style);
    return NotesText(text, a);
}

NotesText NotesMarkdown::attributed(std::string_view markdown) {
    const std::u16string source = notesUtf16(markdown);
    const auto lines = splitLines(source);
    NotesText out;
    int counter = 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) breaks.reset(); // then every code unit counts as a character
    for (size_t index = 0; index < lines.size(); ++index) {
        const Classified classified = classify(lines[index]);
        const NotesBlockStyle style = classified.style;
        const std::u16string_view content = classified.content;
        counter = style == NotesBlockStyle::numbered ? counter + 1 : 0;
        NotesText paragraph;
        if (style == NotesBlockStyle::bullet) paragraph.append(marker(u"\u2022\t", style));
        if (style == NotesBlockStyle::numbered)
            paragraph.append(marker(notesUtf16(std::to_string(counter)) + u".\t", style));
        paragraph.append(inlineText(content, style, breaks.get()));
        paragraph.modify({0, paragraph.length()}, [&](NotesAttributes& a) {
            a.paragraph = notesParagraphStyle(style);
            a.block = static_cast<int64_t>(style);
        });
        out.append(paragraph);
        if (index + 1 < lines.size()) out.append(newline(style));
    }
    return out;
}

std::string NotesMarkdown::markdown(const NotesText& text) {
    const std::u16string& s = text.string();
    std::vector<std::u16string> written;
    size_t location = 0;
    int counter = 0;
    for (auto line : splitLines(s)) {
        const NotesRange range{location, line.size()};
        location += line.size() + 1;
        if (line.empty()) {
            written.emplace_back();
            counter = 0;
            continue;
        }
        const NotesBlockStyle style = notesBlockStyle(text.attributesAt(range.location).block);
        std::u16string body = inlineMarkdown(text, range, style);
        switch (style) {
        case NotesBlockStyle::body:
            // Text that would read back as a heading or a list item goes behind a backslash.
            if (classifyPlain(body).style != NotesBlockStyle::body) body.insert(0, u"\\");
            written.push_back(std::move(body));
            break;
        case NotesBlockStyle::h1: written.push_back(u"# " + body); break;
        case NotesBlockStyle::h2: written.push_back(u"## " + body); break;
        case NotesBlockStyle::bullet: written.push_back(u"- " + stripBulletMarker(body)); break;
        case NotesBlockStyle::numbered:
            ++counter;
            written.push_back(notesUtf16(std::to_string(counter)) + u". " + stripNumberMarker(body));
            break;
        }
        if (style != NotesBlockStyle::numbered) counter = 0;
    }
    while (!written.empty() && trimmedSpaces(written.back()).empty()) written.pop_back();
    std::u16string joined;
    for (size_t i = 0; i < written.size(); ++i) {
        if (i > 0) joined += u'\n';
        joined += written[i];
    }
    return notesUtf8(joined);
}

} // namespace talvora
