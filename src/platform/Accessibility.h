#pragma once

#include "foundation/Signal.h"
#include "platform/FocusedTextReader.h"
#include "platform/FrontmostApplication.h"
#include "platform/Screens.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// A stretch of an element's text in UTF-16 code units: a selection, or a bare caret when the length is 0.
struct AccessibilityTextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const AccessibilityTextRange&) const = default;
};

// What an element is, in the few kinds the application tells apart. Elements that take typed text are
// TextField, TextArea, ComboBox (editable) and SearchField; read-only text is StaticText or Heading.
enum class AccessibilityRole {
    Application,
    Window,
    TextField,
    TextArea,
    ComboBox,
    SearchField,
    StaticText,
    Heading,
    Button,
    CheckBox,
    RadioButton,
    Slider,
    Incrementor,
    PopUpButton,
    Group,   // holds other elements: a panel, a scroll area, a page, a table
    List,    // a choice among items, never text: a list, a tree, a menu
    WebArea, // the document of a web page, as a browser shows it
    Other,
};

// How an accessibility request ended.
enum class AccessibilityStatus {
    Success,
    NoValue,              // answered, but there is nothing (no focused application, ...)
    APIDisabled,          // the accessibility interface is switched off or cannot be reached
    NotImplemented,       // the application does not implement the request
    CannotComplete,       // the application did not answer in time or the request failed on the way
    InvalidElement,       // the element is gone
    AttributeUnsupported, // there is nothing of that kind to read or set on this element
    Failure,
};

// One element of another application's accessibility tree. Every read may block on the accessibility
// bus: use elements off the main thread only. A failed read is an absent value, never an error.
class AccessibilityElement : public FocusedTextElement {
public:
    virtual std::optional<AccessibilityRole> role() = 0;
    // True for a password field; nothing when that cannot be read.
    virtual std::optional<bool> isSecureTextField() = 0;
    // Whether the element's value can be set (text that can be edited, a slider's position, ...).
    virtual std::optional<bool> isValueSettable() = 0;
    // Whether the element holds text the user can edit; nothing when the platform cannot tell.
    virtual std::optional<bool> isEditable() = 0;
    // value() (from FocusedTextElement): the element's whole text, the empty string included; nothing
    // when it has no text value. Never the text of a password field.
    virtual std::optional<AccessibilityTextRange> selectedTextRange() = 0;
    // The last `characters` characters (code points) before the caret, or before the selection's start,
    // read without the rest of the element's text: "" with the caret at the start; nothing when the
    // element has no text or caret, or it cannot be read. Never of a password field.
    virtual std::optional<std::string> textBeforeCaret(std::int64_t characters) = 0;
    // The selected text exactly as the application reports it; nothing when nothing is selected.
    virtual std::optional<std::string> selectedText() = 0;
    // The element's title: a window's title, a label's or button's name.
    virtual std::optional<std::string> title() = 0;
    virtual std::optional<std::string> descriptionText() = 0;
    // The child elements in order; nothing when they cannot be read.
    virtual std::optional<std::vector<std::shared_ptr<AccessibilityElement>>> children() = 0;
    // Of an application's element: its element with keyboard focus, and its focused (active) window.
    virtual std::shared_ptr<AccessibilityElement> focusedElement() = 0;
    virtual std::shared_ptr<AccessibilityElement> focusedWindow() = 0;
    // Selects a stretch of the element's text (a caret when the length is 0); false when refused.
    virtual bool setSelectedTextRange(AccessibilityTextRange range) = 0;
    // Of a web page's document: the page's address.
    virtual std::optional<std::string> url() { return std::nullopt; }
    // Of a browser window: the text of its address bar (often without the scheme).
    virtual std::optional<std::string> addressBarText() { return std::nullopt; }
    // The element that contains this one; null at the top of the tree or when it cannot be read.
    virtual std::shared_ptr<AccessibilityElement> parent() { return nullptr; }
    // Where a stretch of the element's text is drawn, in desktop coordinates; nothing when the element
    // cannot tell.
    virtual std::optional<ScreenRect> boundsForRange(AccessibilityTextRange) { return std::nullopt; }

    // A password field, or an element whose kind cannot be told: its text is never read or kept.
    bool isSecure() override { return isSecureTextField().value_or(true); }
};

// The platform's accessibility interface: the elements of other applications. Calls block the calling
// thread while the other application answers (each bounded by a short time-out): use it off the main
// thread only.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // The element of the application with this process identifier (0: the application whose window is
    // active). Never null; reads on it fail when the application cannot be reached.
    virtual std::shared_ptr<AccessibilityElement> applicationElement(int processIdentifier) = 0;
    // The element of the application in front. Its active window's title tells which window the user
    // works in when the application marks none of its windows active and has several (web browsers).
    virtual std::shared_ptr<AccessibilityElement>
    frontApplicationElement(const FrontmostApplication& application) {
        return applicationElement(application.processIdentifier);
    }
    // Asks which application has focus, system-wide, and reports how the request ended: the
    // accessibility interface works when it answers at all (Success or NoValue).
    virtual AccessibilityStatus focusedApplicationStatus() = 0;
    // Asks an application that builds its accessibility tree only on request to build it: Success when
    // it was switched on now, AttributeUnsupported when there is nothing to switch on, another status
    // when the request failed.
    virtual AccessibilityStatus enableManualAccessibility(int processIdentifier) = 0;

    // Text put into a field (typed, pasted) as the application that shows the field reports it: the
    // application's process and the text inserted. One paste may come as several reports (a line at a
    // time, or as a terminal draws it).
    using TextInserted = std::function<void(int processIdentifier, const std::string& text)>;
    // Follows the insertions applications report, from now on until the connection returned goes:
    // `inserted` runs on any thread, with each report in the order read. An application whose toolkit
    // takes no part in accessibility reports nothing. Where the platform cannot follow them at all, the
    // connection is empty and nothing is ever reported.
    [[nodiscard]] virtual Connection followTextInsertions(TextInserted inserted) {
        (void)inserted;
        return {};
    }
};

} // namespace talvora
