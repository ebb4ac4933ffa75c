#include "Meetings/NotesText.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cassert>

namespace talvora {

NotesBlockStyle notesBlockStyle(std::optional<int64_t> stored) {
    if (!stored || *stored < 0 || *stored > 4) return NotesBlockStyle::body;
    return static_cast<NotesBlockStyle>(*stored);
}

bool isListStyle(NotesBlockStyle style) {
    return style == NotesBlockStyle::bullet || style == NotesBlockStyle::numbered;
}

NotesFont NotesFont::withBold(bool on) const {
    NotesFont font = *this;
    if (on && !isBold()) font.weight = 700;
    if (!on && isBold()) font.weight = 400;
    return font;
}

NotesFont NotesFont::withItalic(bool on) const {
    NotesFont font = *this;
    font.italic = on;
    return font;
}

NotesFont notesStyleFont(NotesBlockStyle style) {
    switch (style) {
    case NotesBlockStyle::h1: return {22, 700, false};
    case NotesBlockStyle::h2: return {16, 600, false};
    default: return {13, 400, false};
    }
}

NotesParagraphStyle notesParagraphStyle(NotesBlockStyle style) {
    NotesParagraphStyle paragraph;
    paragraph.lineSpacing = 2;
    if (isListStyle(style)) {
        paragraph.paragraphSpacing = 2;
        paragraph.headIndent = 20;
        paragraph.firstLineHeadIndent = 0;
        paragraph.tabStops = {NotesTabStop{20}};
    } else {
        paragraph.paragraphSpacing = 6;
    }
    return paragraph;
}

NotesText::NotesText(std::u16string text, const NotesAttributes& attributes) : text_(std::move(text)) {
    if (!text_.empty()) spans_.push_back({text_.size(), attributes});
}

void NotesText::append(const NotesText& other) {
    // Both sides are already merged runs: only the seam can join two equal runs.
    text_ += other.text_;
    auto first = other.spans_.begin();
    if (first != other.spans_.end() && !spans_.empty() && spans_.back().attributes == first->attributes) {
        spans_.back().length += first->length;
        ++first;
    }
    spans_.insert(spans_.end(), first, other.spans_.end());
}

void NotesText::append(std::u16string text, const NotesAttributes& attributes) {
    append(NotesText(std::move(text), attributes));
}

const NotesAttributes& NotesText::attributesAt(size_t index) const {
    assert(index < text_.size());
    size_t start = 0;
    for (const auto& span : spans_) {
        if (index < start + span.length) return span.attributes;
        start += span.length;
    }
    return spans_.back().attributes;
}

std::vector<NotesText::Run> NotesText::runs(NotesRange range) const {
    std::vector<Run> result;
    size_t end = std::min(range.end(), text_.size());
    size_t start = 0;
    for (const auto& span : spans_) {
        size_t spanEnd = start + span.length;
        size_t from = std::max(start, range.location);
        size_t to = std::min(spanEnd, end);
        if (from < to) result.push_back({{from, to - from}, span.attributes});
        start = spanEnd;
        if (start >= end) break;
    }
    return result;
}

void NotesText::splitAt(size_t index) {
    size_t start = 0;
    for (size_t i = 0; i < spans_.size(); ++i) {
        size_t spanEnd = start + spans_[i].length;
        if (index > start && index < spanEnd) {
            Span tail{spanEnd - index, spans_[i].attributes};
            spans_[i].length = index - start;
            spans_.insert(spans_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return;
        }
        start = spanEnd;
    }
}

void NotesText::normalize() {
    std::vector<Span> merged;
    for (auto& span : spans_) {
        if (span.length == 0) continue;
        if (!merged.empty() && merged.back().attributes == span.attributes)
            merged.back().length += span.length;
        else
            merged.push_back(std::move(span));
    }
    spans_ = std::move(merged);
}

void NotesText::modify(NotesRange range, const std::function<void(NotesAttributes&)>& change) {
    size_t end = std::min(range.end(), text_.size());
    if (range.location >= end) return;
    splitAt(range.location);
    splitAt(end);
    size_t start = 0;
    for (auto& span : spans_) {
        if (start >= range.location && start + span.length <= end) change(span.attributes);
        start += span.length;
    }
    normalize();
}

NotesText NotesText::substring(NotesRange range) const {
    NotesText result;
    size_t length = 0;
    for (auto& run : runs(range)) {
        length += run.range.length;
        result.spans_.push_back({run.range.length, std::move(run.attributes)});
    }
    if (length > 0) result.text_ = text_.substr(range.location, length);
    return result;
}

void NotesText::replace(NotesRange range, const NotesText& replacement) {
    size_t start = std::min(range.location, text_.size());
    size_t end = std::min(range.end(), text_.size());
    NotesText result = substring({0, start});
    result.append(replacement);
    result.append(substring({end, text_.size() - end}));
    *this = std::move(result);
}

std::u16string notesUtf16(std::string_view utf8) {
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    return std::u16string(reinterpret_cast<const char16_t*>(unicode.getBuffer()),
                          static_cast<size_t>(unicode.length()));
}

std::string notesUtf8(std::u16string_view utf16) {
    icu::UnicodeString unicode(false, utf16.data(), static_cast<int32_t>(utf16.size()));
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace talvora
