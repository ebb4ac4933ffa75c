#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/AtSpiConnection.h"

#include <memory>

namespace talvora {

// An element of another application's AT-SPI tree. Reads go through the connection's thread, each
// bounded; a failed or timed-out read is an absent value. Text positions are converted between the
// toolkit's offsets (characters for most toolkits, UTF-16 code units for some) and UTF-16 code units.
// Roles are mapped conservatively: only editable text is a text field or area; read-only text is static
// text; an editable combo box is a combo box and any other a pop-up button.
class AtSpiElement : public AccessibilityElement {
public:
    // The application with this process identifier (0: the one whose window is active), looked up
    // among the registered applications at every read. When none of its windows is in the active state,
    // its focused element and window are looked for in the window titled `frontWindowTitle` first, then
    // in any window that is showing.
    static std::shared_ptr<AtSpiElement>
    application(std::shared_ptr<AtSpiConnection> connection, int processIdentifier,
                std::optional<std::string> frontWindowTitle = std::nullopt);
    // One node of a tree.
    static std::shared_ptr<AtSpiElement> node(std::shared_ptr<AtSpiConnection> connection,
                                              AtSpiObject object);

    // The registered application whose top-level window is in the active state, as its toolkit reports it
    // (Wayland applications included): its process, its name and the window's title.
    struct ActiveWindow {
        int processIdentifier = 0;
        std::string applicationName;
        std::string title;
        // Whether the window held the active state when it was read (a window reported activated may have
        // lost it again by then).
        bool holdsActiveState = true;
    };
    // Outer nothing: the tree could not be asked (no accessibility bus, no answer in time from the bus or
    // from an application that may have the active window, or the caller is the application's event
    // loop); inner nothing: no application has an active window.
    static std::optional<std::optional<ActiveWindow>>
    activeWindow(const std::shared_ptr<AtSpiConnection>& connection);
    // On the accessibility thread: the window `window`, which its toolkit reported activated, with its
    // application's process and name, and whether it still holds the active state (not where that cannot
    // be read); nothing when the process cannot be read, or, with `mustBeTopLevel`, when the object is no
    // top-level window (a frame, window or dialog).
    static std::optional<ActiveWindow> activatedWindow(const AtSpiConnection& connection,
                                                       const AtSpiObject& window, bool mustBeTopLevel);
    AtSpiElement(const AtSpiElement&) = delete;
    AtSpiElement& operator=(const AtSpiElement&) = delete;

    std::optional<AccessibilityRole> role() override;
    std::optional<bool> isSecureTextField() override;
    std::optional<bool> isValueSettable() override;
    std::optional<bool> isEditable() override;
    std::optional<std::string> value() override;
    std::optional<AccessibilityTextRange> selectedTextRange() override;
    std::optional<std::string> textBeforeCaret(std::int64_t characters) override;
    std::optional<std::string> selectedText() override;
    std::optional<std::string> title() override;
    std::optional<std::string> descriptionText() override;
    std::optional<std::vector<std::shared_ptr<AccessibilityElement>>> children() override;
    // The element with the keyboard focus in the application's window (or below this element): the one
    // the application last reported focused, where it still has the focus; else the one a bounded search
    // (findFocusedElement) picks among the elements marked focused. The selection monitor, the application
    // context, the paste check and correction learning all read this one.
    std::shared_ptr<AccessibilityElement> focusedElement() override;
    std::shared_ptr<AccessibilityElement> focusedWindow() override;
    bool setSelectedTextRange(AccessibilityTextRange range) override;
    // Of a web page's document: its address as the browser reports it.
    std::optional<std::string> url() override;
    // Of a browser's window: the text of the first editable one-line entry in one of its tool bars.
    std::optional<std::string> addressBarText() override;
    std::shared_ptr<AccessibilityElement> parent() override;
    // The Text interface's extents of the range, in screen coordinates.
    std::optional<ScreenRect> boundsForRange(AccessibilityTextRange range) override;

    // The toolkit's name of the element's role, for the log ("entry", "push button", ...).
    std::optional<std::string> roleName();
    // The process identifier of the element's application.
    std::optional<int> processIdentifier();

    // Most children read from one element, so a huge list or table costs a bounded time.
    static constexpr int kMaxChildren = 1000;
    // Bounds of the search for the focused element in an application that has not reported it.
    static constexpr int kFocusSearchVisits = 4000;
    static constexpr int kFocusSearchDepth = 64;
    static constexpr int kFocusSearchMs = 1000;
    // Elements with more children than this are not looked into by that search (a long list).
    static constexpr int kFocusSearchChildren = 200;
    // Bounds of the search for a browser window's address bar.
    static constexpr int kAddressBarSearchVisits = 300;
    static constexpr int kAddressBarSearchDepth = 12;

private:
    AtSpiElement(std::shared_ptr<AtSpiConnection> connection, int processIdentifier,
                 std::optional<AtSpiObject> object,
                 std::optional<std::string> frontWindowTitle = std::nullopt);
    // Runs `read` on the accessibility thread with this element's object (resolved for an application
    // element); nothing when it cannot be reached in time.
    template <class T>
    std::optional<T> read(std::function<std::optional<T>(const AtSpiConnection&, const AtSpiObject&)> read);

    std::shared_ptr<AtSpiConnection> connection_;
    int processIdentifier_ = -1;                  // application elements
    std::optional<AtSpiObject> object_;           // other elements
    std::optional<std::string> frontWindowTitle_; // application elements
};

} // namespace talvora
