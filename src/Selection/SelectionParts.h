#pragma once

#include "Selection/SelectionContext.h"

#include <functional>
#include <optional>
#include <string>

namespace talvora {
class TextTranslating;
}

namespace talvora {

// Writes a result over a selection read earlier: pasted over it when the application that owned it is
// still in front with something editable focused, otherwise left on the clipboard for the user to paste.
class SelectionReplacing {
public:
    enum class Outcome { replaced, copied };

    virtual ~SelectionReplacing() = default;
    // `beforePaste` runs just before the paste so the caller can take its floating window out of the way;
    // `done` runs once, on the main thread.
    virtual void replace(std::string text, SelectionContext context, std::function<void()> beforePaste,
                         std::function<void(Outcome)> done) = 0;
};

// Reads the selection of the application in front right now, for the transform shortcuts. The read runs
// off the main thread and is bounded in time; `done` runs once, on the main thread, with nothing when no
// usable selection could be read.
class SelectionCapturing {
public:
    virtual ~SelectionCapturing() = default;
    virtual void captureCurrentSelectionContext(std::function<void(std::optional<SelectionContext>)> done) = 0;
};

// The selection action panel as the selection monitor opens and closes it: beside the selection, with the
// translator and replacer it works with. `onDismiss` runs when the panel closes itself.
class SelectionPanelPresenting {
public:
    virtual ~SelectionPanelPresenting() = default;
    virtual void show(const SelectionContext& context, TextTranslating* translator, SelectionReplacing& replacer,
                      std::optional<std::string> styleInstruction, ScreenPoint at, std::function<void()> onDismiss) = 0;
    virtual void hide() = 0;
    virtual bool isShown() const = 0;
};

} // namespace talvora
