#pragma once

#include "foundation/Uuid.h"

#include <map>
#include <mutex>
#include <optional>

namespace talvora::keldrin {

// Stop flags of the decoding windows in progress, keyed by a per-window id. Any thread may call it; the
// operations run one at a time.
class EarlyStopActor {
public:
    void set(bool shouldStop, const Uuid& window);
    // Sets the flag only while the window has an entry (a late answer must not resurrect a finished
    // window); true when it was set.
    bool setIfPresent(bool shouldStop, const Uuid& window);
    // False when the window has no entry.
    bool get(const Uuid& window) const;
    // The removed flag, or nothing when there was no entry.
    std::optional<bool> remove(const Uuid& window);
    size_t count() const;

private:
    mutable std::mutex mutex_;
    std::map<Uuid, bool> shouldStop_;
};

} // namespace talvora::keldrin
