#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// What the frontmost application shows when a dictation or a selection action is about to start.
struct AppSelectionSnapshot {
    std::optional<std::string> appName;
    std::optional<std::string> bundleIdentifier;
    // The focused window's title (normalised), else the application's name.
    std::optional<std::string> windowTitle;
    // The selection exactly as the application reports it (not trimmed); nothing when none.
    std::optional<std::string> selectedText;

    bool operator==(const AppSelectionSnapshot&) const = default;
};

// The writing situation in the frontmost application while a dictation records.
struct AppContext {
    std::optional<std::string> appName;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> windowTitle;
    // The selection trimmed, with line feeds as spaces; nothing when empty.
    std::optional<std::string> selectedText;
    // At most the last 240 characters before the caret of the focused text element.
    std::optional<std::string> textBeforeCaret;
    // One sentence describing the situation, for the on-device language model.
    std::string currentActivity;

    bool operator==(const AppContext&) const = default;
};

// Whether the accessibility interface can be used.
enum class AXAvailability {
    Available,   // trusted, and the interface answered (nothing focused counts as an answer)
    NotTrusted,  // this process is not trusted for accessibility
    Unavailable, // trusted, but the interface is switched off or unreachable
    NoAnswer,    // trusted and reachable, but it did not answer in time (a busy desktop): nothing is known
};

// Whether the focused element of the application in front takes a paste, as far as accessibility tells.
enum class EditableFocus {
    Editable,    // a text element has the focus, or the application always takes a paste
    NotEditable, // the application's tree shows its window, and what has the focus takes no text
    Unknown,     // the application shows no tree (or an empty one), or the read failed or timed out
};

inline std::string_view caseName(EditableFocus focus) {
    switch (focus) {
    case EditableFocus::Editable: return "editable";
    case EditableFocus::NotEditable: return "not editable";
    case EditableFocus::Unknown: return "unknown";
    }
    return "unknown";
}

inline std::string_view caseName(AXAvailability availability) {
    switch (availability) {
    case AXAvailability::Available: return "available";
    case AXAvailability::NotTrusted: return "not trusted";
    case AXAvailability::Unavailable: return "unavailable";
    case AXAvailability::NoAnswer: return "no answer in time";
    }
    return "unavailable";
}

} // namespace talvora
