#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace talvora {

// A top-level window of an application, as a capture candidate. Sizes are in pixels.
struct CapturableWindow {
    std::uint64_t id = 0;
    int width = 0;
    int height = 0;
    bool onScreen = false; // mapped and visible (not minimised)
};

// An image of a window: 8-bit RGBA, rows top to bottom, no padding.
struct CapturedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Screenshots of single windows. Calls talk to the window system and may take a moment: use it off the
// main thread.
class WindowCapture {
public:
    virtual ~WindowCapture() = default;
    // The top-level windows of the application with this process identifier, in the window system's
    // order; nothing when the window system cannot be asked.
    virtual std::optional<std::vector<CapturableWindow>> windows(int processIdentifier) = 0;
    // The window's current contents; nothing when it cannot be captured (gone, not on screen, ...).
    virtual std::optional<CapturedImage> capture(std::uint64_t windowId) = 0;
};

} // namespace talvora
