#pragma once

#include <optional>
#include <string>

namespace talvora {

// The application in front (the owner of the active window) as the window system reports it.
struct FrontmostApplication {
    int processIdentifier = 0; // 0 when the window system does not tell
    std::optional<std::string> localizedName;
    // The application's identifier, used wherever applications are told apart (always-paste list,
    // writing styles, ...): on Linux its desktop-file id when one is found, else its window class name.
    std::optional<std::string> bundleIdentifier;
    // The active window's title as the window system has it (not through accessibility).
    std::optional<std::string> windowTitle;

    bool operator==(const FrontmostApplication&) const = default;
};

// A look at the front that tells a window system that names no application from one that could not
// answer (a read that timed out).
struct FrontmostApplicationRead {
    std::optional<FrontmostApplication> application;
    bool answered = true; // false: nothing is known about the front
};

// Finds the application in front. May be called from any thread; it talks to the window system briefly.
class FrontmostApplicationReader {
public:
    virtual ~FrontmostApplicationReader() = default;
    // Nothing when no application is in front or the window system cannot be asked.
    virtual std::optional<FrontmostApplication> frontmostApplication() = 0;
    // The same, saying whether "nothing" was an answer.
    virtual FrontmostApplicationRead readFrontmostApplication() { return {frontmostApplication(), true}; }
};

} // namespace talvora
