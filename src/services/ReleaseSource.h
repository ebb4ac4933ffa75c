#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/SerialQueue.h"
#include "services/ReleaseLookup.h"
#include "services/ReleaseVersions.h"

#include <functional>
#include <stop_token>
#include <vector>

namespace talvora {

// Where the update manager gets the published releases from, without waiting.
class ReleaseSource {
public:
    using Done = std::function<void(Result<std::vector<Release>, Error>)>;
    virtual ~ReleaseSource() = default;
    // Calls `done` on the main thread with the releases or the reason there are none.
    virtual void fetch(Done done) = 0;
};

// The release lookup run on a queue of its own, its answer handed to the main thread.
class QueuedReleaseSource : public ReleaseSource {
public:
    QueuedReleaseSource(Scheduler& main, ReleaseLookup lookup)
        : main_(main), lookup_(std::move(lookup)), queue_("updates.lookup") {}
    // A lookup under way is stopped rather than waited for (the application may be quitting).
    ~QueuedReleaseSource() override { stop_.request_stop(); }

    void fetch(Done done) override {
        queue_.runThenPost(main_, [this] { return lookup_.fetchReleases(stop_.get_token()); },
                           [done = std::move(done)](Result<std::vector<Release>, Error> result) {
                               done(std::move(result));
                           });
    }

private:
    Scheduler& main_;
    ReleaseLookup lookup_;
    std::stop_source stop_;
    SerialQueue queue_; // last: its worker stops before the lookup goes
};

} // namespace talvora
