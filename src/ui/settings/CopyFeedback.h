#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"

#include <functional>

namespace talvora {

// The short "copied" state of a copy button: on for 1.5 seconds after the last copy (a new copy within
// that time starts the 1.5 seconds again). Main thread only.
class CopyFeedback {
public:
    static constexpr double kDuration = 1.5;

    // `changed` runs whenever the state flips.
    CopyFeedback(Scheduler& main, std::function<void()> changed);
    ~CopyFeedback();
    CopyFeedback(const CopyFeedback&) = delete;
    CopyFeedback& operator=(const CopyFeedback&) = delete;

    void copied();
    bool isActive() const { return active_; }

private:
    Scheduler& main_;
    std::function<void()> changed_;
    bool active_ = false;
    Cancellable reset_;
    Lifetime lifetime_;
};

} // namespace talvora
