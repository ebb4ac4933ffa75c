#include "KeldrinCore/EarlyStopActor.h"

namespace talvora::keldrin {

void EarlyStopActor::set(bool shouldStop, const Uuid& window) {
    std::lock_guard guard(mutex_);
    shouldStop_[window] = shouldStop;
}

bool EarlyStopActor::setIfPresent(bool shouldStop, const Uuid& window) {
    std::lock_guard guard(mutex_);
    auto it = shouldStop_.find(window);
    if (it == shouldStop_.end()) return false;
    it->second = shouldStop;
    return true;
}

bool EarlyStopActor::get(const Uuid& window) const {
    std::lock_guard guard(mutex_);
    auto it = shouldStop_.find(window);
    return it != shouldStop_.end() && it->second;
}

std::optional<bool> EarlyStopActor::remove(const Uuid& window) {
    std::lock_guard guard(mutex_);
    auto it = shouldStop_.find(window);
    if (it == shouldStop_.end()) return std::nullopt;
    bool value = it->second;
    shouldStop_.erase(it);
    return value;
}

size_t EarlyStopActor::count() const {
    std::lock_guard guard(mutex_);
    return shouldStop_.size();
}

} // namespace talvora::keldrin
