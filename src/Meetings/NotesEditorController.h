#pragma once

#include "Meetings/NotesText.h"
#include "Meetings/NotesUndoManager.h"

#include <functional>
#include <memory>

namespace talvora {

// What the notes editor view shows and the formatting commands work on: the styled text, the selection,
// the attributes of what is typed next, and the view's own undo manager.
struct NotesTextView {
    NotesText text;
    NotesRange selection;
    NotesAttributes typingAttributes;
    std::shared_ptr<NotesUndoManager> undoManager;
    // Called after every finished change of the text; the editor then reports the Markdown.
    std::function<void()> didChangeText;
};

enum class NotesTrait { bold, italic };

// Carries out the notes toolbar's commands: bold, italic and strikethrough over the selection (or for
// the text typed next), and block styles for the paragraphs the selection touches, with list markers
// kept in the text and numbered lists renumbered. Every command that edits the text is one undo step
// named "Formatting". The editor points the controller at its view and undo manager; both are held
// weakly, so once the editor is gone every command does nothing.
class NotesEditorController {
public:
    NotesEditorController();

    void setTextView(std::weak_ptr<NotesTextView> view);
    void setUndoManager(std::weak_ptr<NotesUndoManager> undoManager);

    // Raised after selection changes and after commands that views observing the controller reflect.
    int selectionTick() const;
    void increaseSelectionTick();
    std::function<void(int)> selectionTickChanged;

    void toggleTrait(NotesTrait trait);
    void toggleStrikethrough();
    void applyBlock(NotesBlockStyle style);

    static constexpr const char* kUndoActionName = "Formatting";

    // The list marker at the start of a paragraph's text, in code units (0 when there is none).
    static size_t leadingMarkerLength(std::u16string_view text, NotesBlockStyle style);
    // The paragraphs (without their line breaks) that `range` touches, widened to whole paragraphs.
    static NotesRange paragraphRange(const std::u16string& text, NotesRange range);

    // The state the undo steps reach weakly, so a step outliving the controller does nothing.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace talvora
