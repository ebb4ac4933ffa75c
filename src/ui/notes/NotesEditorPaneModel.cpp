#include "ui/notes/NotesEditorPaneModel.h"

#include "Meetings/NotesMarkdown.h"

#include <QQuickTextDocument>
#include <QTextCursor>
#include <QTextDocument>
#include <QtQml>

#include <algorithm>
#include <mutex>
#include <utility>

namespace talvora {
namespace {

constexpr const char* kTypingActionName = "Typing";

NotesRange clamped(NotesRange range, size_t length) {
    const size_t location = std::min(range.location, length);
    return {location, std::min(range.length, length - location)};
}

// Plain text typed at the start of a line, or after a heading's line break.
NotesAttributes bodyAttributes() {
    NotesAttributes a;
    a.font = notesStyleFont(NotesBlockStyle::body);
    a.color = NotesColor::label;
    a.block = static_cast<int64_t>(NotesBlockStyle::body);
    return a;
}

bool isHeading(NotesBlockStyle style) { return style == NotesBlockStyle::h1 || style == NotesBlockStyle::h2; }

} // namespace

NotesEditorPaneModel::NotesEditorPaneModel(QObject* parent)
    : QObject(parent), undoManager_(std::make_shared<NotesUndoManager>()),
      view_(std::make_shared<NotesTextView>()) {
    view_->undoManager = undoManager_;
    view_->typingAttributes = bodyAttributes();
    view_->didChangeText = [this] { showView(); };
    controller_.setTextView(view_);
    controller_.setUndoManager(undoManager_);
    controller_.selectionTickChanged = [this](int) { Q_EMIT selectionTickChanged(); };
}

NotesEditorPaneModel::~NotesEditorPaneModel() {
    if (contentsConnection_) disconnect(contentsConnection_);
    // Undo steps point back at this model; none may run once it is going.
    undoManager_->removeAllActions();
    view_->didChangeText = nullptr;
}

void NotesEditorPaneModel::setTextDocument(QQuickTextDocument* document) {
    if (quickDocument_ == document) return;
    quickDocument_ = document;
    attach(document ? document->textDocument() : nullptr);
    Q_EMIT textDocumentChanged();
}

void NotesEditorPaneModel::attach(QTextDocument* document) {
    if (contentsConnection_) disconnect(contentsConnection_);
    document_ = document;
    if (!document) return;
    document->setUndoRedoEnabled(false);
    // A document tells of its changes only once something lays it out.
    document->documentLayout();
    contentsConnection_ = connect(document, &QTextDocument::contentsChange, this,
                                  [this](int position, int removed, int added) {
                                      contentsChanged(position, removed, added);
                                  });
    if (completed_) {
        lastRevision_ = revision_;
        load();
    }
}

void NotesEditorPaneModel::setMarkdown(const QString& markdown) {
    if (markdown_ == markdown) return;
    // Only a new revision shows it: the Markdown the editor reported itself comes back here.
    markdown_ = markdown;
    Q_EMIT markdownChanged();
}

void NotesEditorPaneModel::setRevision(int revision) {
    if (revision_ == revision) return;
    revision_ = revision;
    Q_EMIT revisionChanged();
    if (completed_ && document_ && revision_ != lastRevision_) {
        lastRevision_ = revision_;
        load();
    }
}

void NotesEditorPaneModel::setEditable(bool editable) {
    if (editable_ == editable) return;
    editable_ = editable;
    Q_EMIT editableChanged();
}

void NotesEditorPaneModel::setLabelColor(const QColor& color) {
    if (colors_.label == color) return;
    colors_.label = color;
    Q_EMIT colorsChanged();
}

void NotesEditorPaneModel::setSecondaryLabelColor(const QColor& color) {
    if (colors_.secondaryLabel == color) return;
    colors_.secondaryLabel = color;
    Q_EMIT colorsChanged();
}

void NotesEditorPaneModel::classBegin() { completed_ = false; }

void NotesEditorPaneModel::componentComplete() {
    completed_ = true;
    if (document_) {
        lastRevision_ = revision_;
        load();
    }
}

void NotesEditorPaneModel::load() {
    if (!document_) return;
    closeTyping();
    typingAttributesAt_.reset();
    const size_t caret = selection_.location;
    view_->text = NotesMarkdown::attributed(markdown_.toStdString());
    view_->typingAttributes = bodyAttributes();
    programmatic_ = true;
    NotesTextDocument::replaceContent(view_->text, *document_, colors_, bodyAttributes());
    view_->text = NotesTextDocument::read(*document_);
    view_->selection = {std::min(caret, view_->text.length()), 0};
    select(view_->selection);
    programmatic_ = false;
    document_->clearUndoRedoStacks();
    undoManager_->removeAllActions();
}

void NotesEditorPaneModel::setSelection(int start, int end) {
    const size_t from = static_cast<size_t>(std::max(0, std::min(start, end)));
    const size_t to = static_cast<size_t>(std::max(0, std::max(start, end)));
    const NotesRange range{from, to - from};
    const bool moved = range != selection_;
    selection_ = range;
    if (programmatic_ || !moved) return;
    controller_.increaseSelectionTick();
    // Typing moves the caret along; anything else ends the typing step and what was chosen for it.
    const auto caretAt = [&](size_t position) { return range.length == 0 && range.location == position; };
    if (openTyping_ && !caretAt(typingCaret_)) closeTyping();
    if (typingAttributesAt_ && !caretAt(*typingAttributesAt_)) typingAttributesAt_.reset();
}

// ---- Changes the user makes in the text area ----

void NotesEditorPaneModel::contentsChanged(int position, int /*removed*/, int /*added*/) {
    if (programmatic_ || !document_) return;
    const NotesText before = view_->text;
    const NotesRange beforeSelection = clamped(selection_, before.length());
    NotesText after = NotesTextDocument::read(*document_);

    // Where the text differs: the document names where the change starts, which also places an insertion
    // among equal characters ("a" typed before "aa").
    const std::u16string& a = before.string();
    const std::u16string& b = after.string();
    const size_t limit = std::min({a.size(), b.size(), static_cast<size_t>(std::max(position, 0))});
    size_t prefix = 0;
    while (prefix < limit && a[prefix] == b[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    const NotesRange removed{prefix, a.size() - prefix - suffix};
    const NotesRange inserted{prefix, b.size() - prefix - suffix};
    if (removed.length == 0 && inserted.length == 0 && before == after) return;

    // What a command chose for the text typed at this caret.
    if (typingAttributesAt_ && inserted.length > 0 && inserted.location == *typingAttributesAt_) {
        programmatic_ = true;
        QTextCursor cursor(document_);
        cursor.setPosition(static_cast<int>(inserted.location));
        cursor.setPosition(static_cast<int>(inserted.end()), QTextCursor::KeepAnchor);
        cursor.setCharFormat(NotesTextDocument::charFormat(view_->typingAttributes, colors_));
        programmatic_ = false;
        after = NotesTextDocument::read(*document_);
    }
    typingAttributesAt_.reset();
    // Text typed right after a list marker would take the marker's grey; typed text is always the label's
    // colour.
    if (inserted.length > 0) {
        bool grey = false;
        for (const auto& run : after.runs(inserted)) grey = grey || run.attributes.color == NotesColor::secondaryLabel;
        if (grey) {
            programmatic_ = true;
            QTextCharFormat label;
            label.setForeground(colors_.label);
            label.setProperty(NotesTextDocument::kColorProperty, static_cast<int>(NotesColor::label));
            QTextCursor cursor(document_);
            cursor.setPosition(static_cast<int>(inserted.location));
            cursor.setPosition(static_cast<int>(inserted.end()), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(label);
            programmatic_ = false;
            after = NotesTextDocument::read(*document_);
        }
    }

    // Characters typed one after another, or deleted one after another, are one undo step.
    TypingKind kind = TypingKind::other;
    if (removed.length == 0 && inserted.length > 0 && inserted.length <= 2) kind = TypingKind::insert;
    if (inserted.length == 0 && removed.length > 0 && removed.length <= 2) kind = TypingKind::remove;
    const bool continues =
        openTyping_ && kind != TypingKind::other && kind == openTypingKind_ &&
        (kind == TypingKind::insert ? inserted.location == typingCaret_
                                    : removed.end() == typingCaret_ || removed.location == typingCaret_);
    const size_t caret = inserted.end();
    view_->text = std::move(after);
    view_->selection = {caret, 0};
    selection_ = view_->selection;
    const Snapshot now{view_->text, view_->selection};
    if (continues) {
        openTyping_->after = now;
    } else {
        closeTyping();
        openTyping_ = std::make_shared<TypingStep>(TypingStep{{before, beforeSelection}, now});
        openTypingKind_ = kind;
        registerTypingUndo(openTyping_, true);
    }
    typingCaret_ = caret;
    report();
}

bool NotesEditorPaneModel::returnPressed() {
    if (!document_ || !editable_ || view_->text.empty()) return false;
    const size_t length = view_->text.length();
    const NotesRange range = clamped(selection_, length);
    const size_t before = std::min(range.location == 0 ? 0 : range.location - 1, length - 1);
    if (!isHeading(notesBlockStyle(view_->text.attributesAt(before).block))) return false;

    // After a heading the next line is body text, whatever the heading's break would carry.
    closeTyping();
    auto step = std::make_shared<TypingStep>();
    step->before = {view_->text, range};
    view_->text.replace(range, NotesText(u"\n", bodyAttributes()));
    view_->selection = {range.location + 1, 0};
    view_->typingAttributes = bodyAttributes();
    step->after = {view_->text, view_->selection};
    registerTypingUndo(step, true);
    showView();
    step->after = {view_->text, view_->selection};
    typingAttributesAt_ = view_->selection.location;
    return true;
}

// ---- Commands ----

void NotesEditorPaneModel::command(const std::function<void()>& run) {
    if (!document_) return;
    closeTyping();
    const NotesRange selection = clamped(selection_, view_->text.length());
    view_->selection = selection;
    const bool caretOnly = selection.length == 0;
    if (caretOnly && typingAttributesAt_ != selection.location)
        view_->typingAttributes = typingAttributesAt(selection.location);
    const NotesAttributes typing = view_->typingAttributes;
    run();
    if (caretOnly && view_->typingAttributes != typing) typingAttributesAt_ = selection.location;
}

void NotesEditorPaneModel::toggleBold() {
    command([this] { controller_.toggleTrait(NotesTrait::bold); });
}

void NotesEditorPaneModel::toggleItalic() {
    command([this] { controller_.toggleTrait(NotesTrait::italic); });
}

void NotesEditorPaneModel::toggleStrikethrough() {
    command([this] { controller_.toggleStrikethrough(); });
}

void NotesEditorPaneModel::applyBlock(int block) {
    if (block < Body || block > NumberedList) return;
    command([this, block] { controller_.applyBlock(static_cast<NotesBlockStyle>(block)); });
}

void NotesEditorPaneModel::undo() {
    if (!editable_) return;
    closeTyping();
    undoManager_->undo();
}

void NotesEditorPaneModel::redo() {
    if (!editable_) return;
    closeTyping();
    undoManager_->redo();
}

// ---- Showing the text ----

// Shows the view's text and selection (after a command or an undo step) and reports the change.
void NotesEditorPaneModel::showView() {
    if (!document_) return;
    typingAttributesAt_.reset();
    programmatic_ = true;
    NotesTextDocument::replaceContent(view_->text, *document_, colors_, bodyAttributes());
    view_->text = NotesTextDocument::read(*document_);
    view_->selection = clamped(view_->selection, view_->text.length());
    select(view_->selection);
    programmatic_ = false;
    report();
}

void NotesEditorPaneModel::applySnapshot(const Snapshot& snapshot) {
    view_->text = snapshot.text;
    view_->selection = clamped(snapshot.selection, snapshot.text.length());
    showView();
}

void NotesEditorPaneModel::registerTypingUndo(const std::shared_ptr<TypingStep>& step, bool toBefore) {
    undoManager_->registerUndo(kTypingActionName, [this, step, toBefore] {
        closeTyping();
        applySnapshot(toBefore ? step->before : step->after);
        registerTypingUndo(step, !toBefore);
    });
}

void NotesEditorPaneModel::closeTyping() {
    openTyping_.reset();
    openTypingKind_ = TypingKind::other;
}

void NotesEditorPaneModel::select(NotesRange range) {
    selection_ = range;
    Q_EMIT selectRequested(static_cast<int>(range.location), static_cast<int>(range.end()));
}

void NotesEditorPaneModel::report() { Q_EMIT edited(QString::fromStdString(NotesMarkdown::markdown(view_->text))); }

// What text typed at the caret looks like: the character before it, except at the start of a line with
// text, which takes the line's first character. Line formatting is the line's own.
NotesAttributes NotesEditorPaneModel::typingAttributesAt(size_t caret) const {
    const NotesText& text = view_->text;
    const std::u16string& s = text.string();
    caret = std::min(caret, s.size());
    const bool lineStart = caret == 0 || s[caret - 1] == u'\n';
    const bool lineEmpty = caret == s.size() || s[caret] == u'\n';
    NotesAttributes a;
    if (lineStart && !lineEmpty) a = text.attributesAt(caret);
    else if (caret == 0) a = bodyAttributes();
    else a = text.attributesAt(caret - 1);
    a.paragraph.reset();
    return a;
}

void registerNotesEditorQmlType() {
    static std::once_flag once;
    std::call_once(once, [] { qmlRegisterType<NotesEditorPaneModel>("Talvora.Notes", 1, 0, "NotesEditorPaneModel"); });
}

} // namespace talvora
