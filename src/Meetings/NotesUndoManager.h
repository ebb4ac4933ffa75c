#pragma once

#include <functional>
#include <string>
#include <vector>

namespace talvora {

// A small undo manager for the notes editor: named steps, undo and redo. A step registered while an undo
// runs becomes the redo step, and one registered while a redo runs becomes the next undo step.
class NotesUndoManager {
public:
    void registerUndo(std::string actionName, std::function<void()> handler);
    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    std::string undoActionName() const { return canUndo() ? undoStack_.back().name : std::string(); }
    std::string redoActionName() const { return canRedo() ? redoStack_.back().name : std::string(); }
    void undo();
    void redo();
    void removeAllActions();

private:
    struct Step {
        std::string name;
        std::function<void()> handler;
    };
    enum class Mode { normal, undoing, redoing };

    std::vector<Step> undoStack_;
    std::vector<Step> redoStack_;
    Mode mode_ = Mode::normal;
};

} // namespace talvora
