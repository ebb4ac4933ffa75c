#pragma once

#include "platform/WindowCapture.h"

#include <memory>
#include <mutex>
#include <string>

namespace talvora {

namespace x11 {
class Connection;
}

// Screenshots of single X11 windows (XGetImage of the part of the window that lies on the screen).
// Without a compositor the pixels of a window that other windows cover are those of the covering
// windows. Opens its own display connection on first use; calls are serialised.
class LinuxWindowCapture : public WindowCapture {
public:
    // Windows larger than this many pixels are not captured (memory).
    static constexpr long long kMaxPixels = 8192LL * 8192LL;

    explicit LinuxWindowCapture(std::string displayName = {});
    ~LinuxWindowCapture() override;

    std::optional<std::vector<CapturableWindow>> windows(int processIdentifier) override;
    std::optional<CapturedImage> capture(std::uint64_t windowId) override;

private:
    bool connect();

    std::string displayName_;
    std::mutex mutex_;
    std::unique_ptr<x11::Connection> connection_;
};

} // namespace talvora
