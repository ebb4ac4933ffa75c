#pragma once

#include "platform/FrontmostApplication.h"

#include <mutex>

namespace talvora {

// The application in front, as the test sets it. Thread-safe.
class FakeFrontmostApplicationReader : public FrontmostApplicationReader {
public:
    void set(std::optional<FrontmostApplication> application) {
        std::lock_guard lock(mutex_);
        application_ = std::move(application);
    }
    int reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

    std::optional<FrontmostApplication> frontmostApplication() override {
        std::lock_guard lock(mutex_);
        ++reads_;
        return application_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<FrontmostApplication> application_;
    int reads_ = 0;
};

} // namespace talvora
