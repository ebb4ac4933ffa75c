#pragma once

#include "platform/WindowCapture.h"

#include <map>
#include <mutex>

namespace talvora {

// Windows and their images as the test sets them; nothing is captured unless an image was given.
class FakeWindowCapture : public WindowCapture {
public:
    void setWindows(int processIdentifier, std::optional<std::vector<CapturableWindow>> windows) {
        std::lock_guard lock(mutex_);
        windows_[processIdentifier] = std::move(windows);
    }
    void setImage(std::uint64_t windowId, CapturedImage image) {
        std::lock_guard lock(mutex_);
        images_[windowId] = std::move(image);
    }
    std::vector<std::uint64_t> captured() const {
        std::lock_guard lock(mutex_);
        return captured_;
    }

    std::optional<std::vector<CapturableWindow>> windows(int processIdentifier) override {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(processIdentifier);
        if (it == windows_.end()) return std::vector<CapturableWindow>{};
        return it->second;
    }
    std::optional<CapturedImage> capture(std::uint64_t windowId) override {
        std::lock_guard lock(mutex_);
        captured_.push_back(windowId);
        auto it = images_.find(windowId);
        if (it == images_.end()) return std::nullopt;
        return it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<int, std::optional<std::vector<CapturableWindow>>> windows_;
    std::map<std::uint64_t, CapturedImage> images_;
    std::vector<std::uint64_t> captured_;
};

} // namespace talvora
