#pragma once

#include "foundation/Date.h"
#include "foundation/Signal.h"

#include <functional>
#include <string>

namespace talvora {

// One of the two instruction editors of the Voice & Cleanup tab (cleanup instructions, app context). The
// user edits a working text; it is loaded from the stored text when the section is shown and committed
// when the editor loses focus, on Reset and when the section goes away. A commit that changes the stored
// text also records the local day of the change ("yyyy-MM-dd", empty when the text is empty).
class InstructionEditor {
public:
    static constexpr const char* kDefaultsStatus = "Using the built-in defaults";
    static constexpr const char* kCustomStatus = "Using custom instructions";

    // `stored` and `lastModified` are the controller's settings (it writes them to the user defaults);
    // `today` gives the current moment.
    InstructionEditor(Published<std::string>& stored, Published<std::string>& lastModified,
                      std::function<Date()> today = &Date::now);

    const std::string& text() const { return text_; }
    // Typing: only the working text changes.
    void setText(std::string text);

    // The section is shown: the working text becomes the stored text, exactly as stored.
    void load();
    // Stores the working text without white space at either end, unless that is what is stored already.
    // Returns whether anything was written. The working text keeps what was typed.
    bool commit();
    // Empties the working text, then commits.
    bool reset();
    // Focus moved: leaving the editor commits.
    void focusChanged(bool focused);

    bool showsPlaceholder() const { return text_.empty(); }
    bool showsReset() const { return !text_.empty(); }
    const char* statusText() const { return text_.empty() ? kDefaultsStatus : kCustomStatus; }

    // The working text changed.
    Signal<> changed;

private:
    Published<std::string>& stored_;
    Published<std::string>& lastModified_;
    std::function<Date()> today_;
    std::string text_;
};

} // namespace talvora
