#pragma once

#include "app/KeyboardHolder.h"
#include "context/AppContext.h"
#include "platform/FrontmostApplication.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// What the dictation controller asks about the application in front. The asynchronous reads are
// started on the main thread and answer there exactly once (accessibility reads never block it).
class DictationContext {
public:
    virtual ~DictationContext() = default;
    virtual void collectSelectionSnapshot(std::function<void(AppSelectionSnapshot)> done) = 0;
    virtual void collectContext(std::function<void(AppContext)> done) = 0;
    virtual void accessibilityAvailability(std::function<void(AXAvailability)> done) = 0;
    // Editable also for applications that always accept paste; unknown where accessibility cannot tell.
    virtual void editableFocus(std::function<void(EditableFocus)> done) = 0;
    // Selects `text` when it stands right before the caret of the focused element.
    virtual void selectTextImmediatelyBeforeCaret(std::string text, std::function<void(bool)> done) = 0;
    // The text before the caret of the focused element as it stands now, read at the caret alone: "" where
    // nothing stands before it, nothing where it cannot be read.
    virtual void currentTextBeforeCaret(std::function<void(std::optional<std::string>)> done) = 0;
    virtual bool alwaysAcceptsPaste(std::optional<std::string_view> bundleID) = 0;
    // The visible text of the focused window, or nothing.
    virtual void visibleText(std::function<void(std::optional<std::string>)> done) = 0;
    // The application in front as the window system reports it (a short synchronous query).
    virtual std::optional<FrontmostApplication> frontmostApplication() = 0;
    // The application the user works in: the one in front or, while this application's own window or
    // menu is (the user started or stopped the dictation there), the last other one that was; nothing
    // when none was seen.
    virtual std::optional<FrontmostApplication> userApplication() { return frontmostApplication(); }
    // Where one of this application's windows has the keyboard, it steps aside so that the desktop gives
    // the keyboard back to the window the user had before; `done` answers (on the main thread, at once
    // when none of ours has it) whether ours have let it go.
    virtual void returnKeyboardToUser(std::function<void(bool)> done) { done(true); }
    // What would receive keys typed now (a short synchronous query, main thread).
    virtual KeyboardHolder keyboardHolder() { return KeyboardHolder::Window; }
};

} // namespace talvora
