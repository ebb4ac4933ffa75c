#pragma once

#include <memory>
#include <optional>
#include <string>

namespace talvora {

// The accessibility element that had keyboard focus, held so that it can be read again later. A reader
// hands these out; their methods are called on the thread (queue) the reader is used from, never on the
// main thread. A failed read is an absent value, never an error.
class FocusedTextElement {
public:
    virtual ~FocusedTextElement() = default;
    // The element's whole text value; nothing when the element is gone, has no text value, or its value
    // is not text. Must not be called on a secure field.
    virtual std::optional<std::string> value() = 0;
    // True for a password (secure text) field, and when that cannot be told for sure: the field's text
    // is then never read or kept.
    virtual bool isSecure() = 0;
};

// Reads the system-wide keyboard focus through the accessibility interface. Calls may block on the
// accessibility bus, so callers use it off the main thread; an implementation bounds each call by a
// short time-out and reports a call that timed out as an absent value.
class FocusedTextReader {
public:
    virtual ~FocusedTextReader() = default;
    // The element with keyboard focus; nothing when there is none or accessibility is not available.
    virtual std::shared_ptr<FocusedTextElement> focusedElement() = 0;
    // The identifier of the frontmost application; nothing when there is none or it has no identifier.
    virtual std::optional<std::string> frontmostBundleIdentifier() = 0;
};

} // namespace talvora
