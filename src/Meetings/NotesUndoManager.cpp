#include "Meetings/NotesUndoManager.h"

#include <utility>

namespace talvora {

void NotesUndoManager::registerUndo(std::string actionName, std::function<void()> handler) {
    Step step{std::move(actionName), std::move(handler)};
    switch (mode_) {
    case Mode::undoing: redoStack_.push_back(std::move(step)); break;
    case Mode::redoing: undoStack_.push_back(std::move(step)); break;
    case Mode::normal:
        undoStack_.push_back(std::move(step));
        redoStack_.clear();
        break;
    }
}

void NotesUndoManager::undo() {
    if (undoStack_.empty() || mode_ != Mode::normal) return;
    Step step = std::move(undoStack_.back());
    undoStack_.pop_back();
    mode_ = Mode::undoing;
    step.handler();
    mode_ = Mode::normal;
}

void NotesUndoManager::redo() {
    if (redoStack_.empty() || mode_ != Mode::normal) return;
    Step step = std::move(redoStack_.back());
    redoStack_.pop_back();
    mode_ = Mode::redoing;
    step.handler();
    mode_ = Mode::normal;
}

void NotesUndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
}

} // namespace talvora
