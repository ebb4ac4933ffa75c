#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace talvora::murmant {

// An unbounded stream of sample arrays: the producer yields arrays and finishes it (with or without an
// error); the consumer takes them in order and may cancel. When the stream terminates (finished or
// cancelled) its termination handler runs once. Safe from any thread.
class AudioSampleStream {
public:
    // The next array; nothing once the stream has ended normally or was cancelled; the error it was
    // finished with. A stop request gives the cancellation error.
    Result<std::optional<std::vector<float>>, Error> next(std::stop_token stop = {});
    // The consumer is done: queued arrays are dropped and the termination handler runs.
    void cancel();

    // Producer side (the stream's continuation). Yields after the end are dropped.
    void yield(std::vector<float> samples);
    void finish(std::optional<Error> error = std::nullopt);

    void setTerminationHandler(std::function<void()> handler);
    bool isTerminated() const;

private:
    void terminate(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::vector<float>> queue_;
    bool finished_ = false;
    bool cancelled_ = false;
    bool terminated_ = false;
    std::optional<Error> error_;
    std::function<void()> onTermination_;
};

} // namespace talvora::murmant
