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
    // Whether the window system answers (false: every look at the front times out and names nothing).
    void setAnswering(bool answering) {
        std::lock_guard lock(mutex_);
        answering_ = answering;
    }
    int reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

    std::optional<FrontmostApplication> frontmostApplication() override {
        std::lock_guard lock(mutex_);
        ++reads_;
        return answering_ ? application_ : std::nullopt;
    }
    FrontmostApplicationRead readFrontmostApplication() override {
        auto application = frontmostApplication();
        std::lock_guard lock(mutex_);
        return {std::move(application), answering_};
    }

private:
    mutable std::mutex mutex_;
    std::optional<FrontmostApplication> application_;
    int reads_ = 0;
    bool answering_ = true;
};

} // namespace talvora
