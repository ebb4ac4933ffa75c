#pragma once

#include <mutex>
#include <utility>

namespace talvora::keldrin {

// The lightest non-recursive mutual exclusion we have. The body of withLock must not take the same lock
// again; a failing (throwing) body releases the lock on its way out.
class UnfairLock {
public:
    UnfairLock() = default;
    UnfairLock(const UnfairLock&) = delete;
    UnfairLock& operator=(const UnfairLock&) = delete;

    template <class Body> decltype(auto) withLock(Body&& body) {
        std::lock_guard guard(mutex_);
        return std::forward<Body>(body)();
    }

private:
    std::mutex mutex_;
};

} // namespace talvora::keldrin
