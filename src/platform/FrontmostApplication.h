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

// Finds the application in front. May be called from any thread; it talks to the window system briefly.
class FrontmostApplicationReader {
public:
    virtual ~FrontmostApplicationReader() = default;
    // Nothing when no application is in front or the window system cannot be asked.
    virtual std::optional<FrontmostApplication> frontmostApplication() = 0;
};

} // namespace talvora
