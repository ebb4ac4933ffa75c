#include "Meetings/NotesEditorController.h"

#include "Meetings/NotesMarkdown.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace talvora {

struct NotesEditorController::Shared {
    std::weak_ptr<NotesTextView> textView;
    std::weak_ptr<NotesUndoManager> undoManager;
    int selectionTick = 0;
};

namespace {

struct Snapshot {
    NotesText text;
    NotesRange selection;
};

const NotesFont kDefaultFont = notesStyleFont(NotesBlockStyle::body);

NotesFont fontOf(const NotesAttributes& a) { return a.font.value_or(kDefaultFont); }

bool hasTrait(const NotesFont& font, NotesTrait trait) {
    return trait == NotesTrait::bold ? font.isBold() : font.italic;
}

NotesFont withTrait(const NotesFont& font, NotesTrait trait, bool on) {
    return trait == NotesTrait::bold ? font.withBold(on) : font.withItalic(on);
}

NotesBlockStyle blockStyle(const NotesText& text, size_t position) {
    if (position >= text.length()) return NotesBlockStyle::body;
    return notesBlockStyle(text.attributesAt(position).block);
}

NotesRange clamped(NotesRange range, size_t length) {
    size_t location = std::min(range.location, length);
    return {location, std::min(range.length, length - location)};
}

std::shared_ptr<NotesUndoManager> undoManagerFor(const NotesEditorController::Shared& shared,
                                                 const std::shared_ptr<NotesTextView>& view) {
    if (auto manager = shared.undoManager.lock()) return manager;
    return view ? view->undoManager : nullptr;
}

// Paragraph ranges (without line breaks) inside an already widened range.
std::vector<NotesRange> paragraphsIn(const std::u16string& text, NotesRange range) {
    std::vector<NotesRange> result;
    size_t start = range.location;
    for (size_t i = range.location; i < range.end(); ++i) {
        if (text[i] == u'\n') {
            result.push_back({start, i - start});
            start = i + 1;
        }
    }
    if (start < range.end()) result.push_back({start, range.end() - start});
    return result;
}

std::vector<NotesRange> allParagraphs(const std::u16string& text) {
    std::vector<NotesRange> result;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\n') {
            result.push_back({start, i - start});
            start = i + 1;
        }
    }
    return result;
}

NotesText markerText(const std::u16string& characters, NotesBlockStyle style) {
    return NotesMarkdown::marker(characters, style);
}

// One paragraph (without its line break) in its new block style; `old` is the style it had.
NotesText restyleParagraph(NotesText paragraph, NotesBlockStyle old, NotesBlockStyle style) {
    if (isListStyle(old)) {
        size_t marker = NotesEditorController::leadingMarkerLength(paragraph.string(), old);
        if (marker >= 1) paragraph.erase({0, marker});
    }
    const NotesFont base = notesStyleFont(style);
    paragraph.modify({0, paragraph.length()}, [&](NotesAttributes& a) {
        NotesFont was = fontOf(a);
        NotesFont font = base;
        if (was.isBold()) font = font.withBold(true);
        if (was.italic) font = font.withItalic(true);
        a.font = font;
    });
    if (isListStyle(style))
        paragraph.insert(0, markerText(style == NotesBlockStyle::bullet ? u"\u2022\t" : u"1.\t", style));
    paragraph.modify({0, paragraph.length()}, [&](NotesAttributes& a) {
        a.paragraph = notesParagraphStyle(style);
        a.block = static_cast<int64_t>(style);
    });
    return paragraph;
}

struct Replacement {
    NotesRange range;
    NotesText with;
};

// Where a position before the replacements ends up after them. A position inside a replaced stretch keeps
// its distance from the stretch's end, which is right for both replacements made here: paragraphs whose
// marker changed and markers themselves. A marker inserted at the caret goes before the caret.
size_t mappedPosition(size_t position, const std::vector<Replacement>& replacements) {
    std::ptrdiff_t shift = 0;
    for (const auto& r : replacements) {
        if (r.range.location > position) break;
        if (position >= r.range.end()) {
            shift +=
                static_cast<std::ptrdiff_t>(r.with.length()) - static_cast<std::ptrdiff_t>(r.range.length);
            continue;
        }
        const size_t fromEnd = r.range.end() - position;
        const size_t inside = r.with.length() > fromEnd ? r.with.length() - fromEnd : 0;
        return static_cast<size_t>(static_cast<std::ptrdiff_t>(r.range.location) + shift) + inside;
    }
    return static_cast<size_t>(static_cast<std::ptrdiff_t>(position) + shift);
}

// Applies replacements given in text order, in one pass over the text; the selection moves with its text.
void replaceAll(NotesText& text, const std::vector<Replacement>& replacements, NotesRange& selection) {
    if (replacements.empty()) return;
    const size_t start = mappedPosition(selection.location, replacements);
    const size_t end = std::max(start, mappedPosition(selection.end(), replacements));
    selection = {start, end - start};
    NotesText result;
    size_t at = 0;
    for (const auto& r : replacements) {
        result.append(text.substring({at, r.range.location - at}));
        result.append(r.with);
        at = r.range.end();
    }
    result.append(text.substring({at, text.length() - at}));
    text = std::move(result);
}

void restyleParagraphs(NotesText& text, NotesRange range, NotesBlockStyle style, NotesRange& selection) {
    std::vector<Replacement> replacements;
    for (auto paragraph : paragraphsIn(text.string(), range))
        replacements.push_back({paragraph, restyleParagraph(text.substring(paragraph),
                                                            blockStyle(text, paragraph.location), style)});
    replaceAll(text, replacements, selection);
}

void renumber(NotesText& text, NotesRange& selection) {
    std::vector<Replacement> replacements;
    int counter = 0;
    for (auto paragraph : allParagraphs(text.string())) {
        if (blockStyle(text, paragraph.location) != NotesBlockStyle::numbered) {
            counter = 0;
            continue;
        }
        ++counter;
        std::u16string expected = notesUtf16(std::to_string(counter)) + u".\t";
        auto content = std::u16string_view(text.string()).substr(paragraph.location, paragraph.length);
        size_t length = NotesEditorController::leadingMarkerLength(content, NotesBlockStyle::numbered);
        if (length < 1 || content.substr(0, length) != expected)
            replacements.push_back(
                {{paragraph.location, length}, markerText(expected, NotesBlockStyle::numbered)});
    }
    replaceAll(text, replacements, selection);
}

void restore(const std::weak_ptr<NotesEditorController::Shared>& weakShared, Snapshot restored,
             Snapshot opposite);

void registerNotesUndo(const std::shared_ptr<NotesEditorController::Shared>& shared,
                       const std::shared_ptr<NotesTextView>& view, Snapshot restored, Snapshot opposite) {
    auto manager = undoManagerFor(*shared, view);
    if (!manager) return;
    std::weak_ptr<NotesEditorController::Shared> weak = shared;
    manager->registerUndo(NotesEditorController::kUndoActionName,
                          [weak, restored = std::move(restored), opposite = std::move(opposite)] {
                              restore(weak, restored, opposite);
                          });
}

void restore(const std::weak_ptr<NotesEditorController::Shared>& weakShared, Snapshot restored,
             Snapshot opposite) {
    auto shared = weakShared.lock();
    if (!shared) return;
    auto view = shared->textView.lock();
    if (view) {
        view->text = restored.text;
        view->selection = clamped(restored.selection, view->text.length());
        if (view->didChangeText) view->didChangeText();
    }
    registerNotesUndo(shared, view, std::move(opposite), std::move(restored));
}

} // namespace

NotesEditorController::NotesEditorController() : shared_(std::make_shared<Shared>()) {}

void NotesEditorController::setTextView(std::weak_ptr<NotesTextView> view) {
    shared_->textView = std::move(view);
}

void NotesEditorController::setUndoManager(std::weak_ptr<NotesUndoManager> undoManager) {
    shared_->undoManager = std::move(undoManager);
}

int NotesEditorController::selectionTick() const { return shared_->selectionTick; }

void NotesEditorController::increaseSelectionTick() {
    ++shared_->selectionTick;
    if (selectionTickChanged) selectionTickChanged(shared_->selectionTick);
}

namespace {

// Snapshot, edit, snapshot, one undo step, announce.
void performUndoableEdit(const std::shared_ptr<NotesEditorController::Shared>& shared,
                         const std::shared_ptr<NotesTextView>& view,
                         const std::function<void(NotesText&, NotesRange&)>& edit) {
    view->selection = clamped(view->selection, view->text.length());
    Snapshot before{view->text, view->selection};
    edit(view->text, view->selection);
    view->selection = clamped(view->selection, view->text.length());
    Snapshot after{view->text, view->selection};
    registerNotesUndo(shared, view, std::move(before), std::move(after));
    if (view->didChangeText) view->didChangeText();
}

} // namespace

void NotesEditorController::toggleTrait(NotesTrait trait) {
    auto view = shared_->textView.lock();
    if (!view) return;
    const NotesRange selection = clamped(view->selection, view->text.length());
    if (selection.length == 0) {
        NotesFont font = fontOf(view->typingAttributes);
        view->typingAttributes.font = withTrait(font, trait, !hasTrait(font, trait));
        increaseSelectionTick();
        return;
    }
    bool present = true;
    for (const auto& run : view->text.runs(selection))
        present = present && hasTrait(fontOf(run.attributes), trait);
    performUndoableEdit(shared_, view, [&](NotesText& text, NotesRange&) {
        text.modify(selection, [&](NotesAttributes& a) { a.font = withTrait(fontOf(a), trait, !present); });
    });
}

void NotesEditorController::toggleStrikethrough() {
    auto view = shared_->textView.lock();
    if (!view) return;
    const NotesRange selection = clamped(view->selection, view->text.length());
    if (selection.length == 0) {
        auto& strike = view->typingAttributes.strikethrough;
        strike = strike && *strike != 0 ? 0 : 1;
        increaseSelectionTick();
        return;
    }
    bool present = true;
    for (const auto& run : view->text.runs(selection))
        present = present && run.attributes.strikethrough && *run.attributes.strikethrough != 0;
    performUndoableEdit(shared_, view, [&](NotesText& text, NotesRange&) {
        text.modify(selection, [&](NotesAttributes& a) { a.strikethrough = present ? 0 : 1; });
    });
}

void NotesEditorController::applyBlock(NotesBlockStyle style) {
    auto view = shared_->textView.lock();
    if (!view) return;
    const NotesRange range = paragraphRange(view->text.string(), view->selection);
    performUndoableEdit(shared_, view, [&](NotesText& text, NotesRange& selection) {
        restyleParagraphs(text, range, style, selection);
        renumber(text, selection);
    });
    increaseSelectionTick();
}

size_t NotesEditorController::leadingMarkerLength(std::u16string_view text, NotesBlockStyle style) {
    if (style == NotesBlockStyle::bullet) {
        if (!text.starts_with(u"\u2022")) return 0;
        return text.size() > 1 && (text[1] == u'\t' || text[1] == u' ') ? 2 : 1;
    }
    if (style != NotesBlockStyle::numbered) return 0;
    size_t i = 0;
    while (i < text.size()) {
        UChar32 c;
        size_t next = i;
        U16_NEXT(text.data(), next, text.size(), c);
        if (u_getNumericValue(c) == U_NO_NUMERIC_VALUE) break;
        i = next;
    }
    if (i == 0 || i >= text.size() || text[i] != u'.') return 0;
    size_t length = i + 1;
    if (length < text.size() && (text[length] == u'\t' || text[length] == u' ')) ++length;
    return length;
}

NotesRange NotesEditorController::paragraphRange(const std::u16string& text, NotesRange range) {
    range = clamped(range, text.size());
    // The caret after a final line break (or in an empty text) stands in an empty last paragraph.
    if (range.length == 0 && range.location == text.size() && (text.empty() || text.back() == u'\n'))
        return {text.size(), 0};
    size_t start = range.location;
    while (start > 0 && text[start - 1] != u'\n') --start;
    size_t last = range.length > 0 ? range.end() - 1 : range.location;
    size_t end = last;
    while (end < text.size() && text[end] != u'\n') ++end;
    if (end < text.size()) ++end; // the line break belongs to its paragraph
    return {start, end - start};
}

} // namespace talvora
