#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

namespace talvora {

class SerialQueue;

// Serialises the heavy inference calls of one engine: one operation at a time, on the executor's own
// worker thread, and the newest request wins.
//
// - run() cancels every older operation that has not finished (the one running and any still waiting)
//   and queues the new one; the new one starts only once the running one has returned.
// - A cancelled operation's caller always receives Error::cancelled(): an operation that never started
//   is not run at all, and one that was running when it was cancelled reports cancellation even if it
//   went on to produce a value.
// - Completions run on the worker thread, in the order the operations were queued; each caller hears
//   exactly once. Operations should check their stop token often (a decode does, between stages), since
//   a newer operation waits for the running one to return.
//
// Callable from any thread, completions included (a completion may queue the next operation). Do not
// destroy the executor from one of its own completions.
class TranscriptionExecutor {
public:
    // One queued operation: lets its owner cancel just that one (say, a session cancelling its own
    // decode) without touching another caller's.
    class Handle {
    public:
        Handle() = default;
        // Cancels the operation if it has not finished; does nothing otherwise.
        void cancel() const;

    private:
        friend class TranscriptionExecutor;
        struct Job;
        struct Core;
        Handle(std::weak_ptr<Core> core, std::weak_ptr<Job> job)
            : core_(std::move(core)), job_(std::move(job)) {}
        std::weak_ptr<Core> core_;
        std::weak_ptr<Job> job_;
    };

    explicit TranscriptionExecutor(std::string label = "transcription-executor");
    // Cancels everything outstanding and waits for the running operation to return; every caller hears.
    ~TranscriptionExecutor();
    TranscriptionExecutor(const TranscriptionExecutor&) = delete;
    TranscriptionExecutor& operator=(const TranscriptionExecutor&) = delete;

    // Queues `operation` (called as operation(stop_token), returning a Result<T, Error>) and hands its
    // outcome to `completion`. Every older unfinished operation is cancelled first.
    template <class Operation, class Completion> Handle run(Operation operation, Completion completion);

    // Cancels every unfinished operation; `done` runs once they have all returned and their callers have
    // heard (on the worker thread), or at once, on the calling thread, when nothing is outstanding.
    void cancelCurrent(std::function<void()> done = {});

private:
    Handle enqueue(std::function<void(std::stop_token)> execute, std::function<void(bool cancelled)> deliver);
    void processNext();

    std::shared_ptr<Handle::Core> core_;
};

struct TranscriptionExecutorError {
    static constexpr const char* kDomain = "TranscriptionExecutor";
    // An operation that failed by throwing instead of returning an error.
    static Error operationThrew(const std::string& what) {
        return Error(kDomain, 1, "The transcription failed: " + what);
    }
};

template <class Operation, class Completion>
TranscriptionExecutor::Handle TranscriptionExecutor::run(Operation operation, Completion completion) {
    using Outcome = std::invoke_result_t<Operation&, std::stop_token>;
    auto box = std::make_shared<std::optional<Outcome>>();
    return enqueue(
        [operation = std::move(operation), box](std::stop_token stop) mutable {
            try {
                box->emplace(operation(stop));
            } catch (const std::exception& e) {
                box->emplace(fail(TranscriptionExecutorError::operationThrew(e.what())));
            } catch (...) {
                box->emplace(fail(TranscriptionExecutorError::operationThrew("unknown error")));
            }
        },
        [completion = std::move(completion), box](bool cancelled) mutable {
            if (cancelled || !box->has_value()) {
                completion(Outcome(fail(Error::cancelled())));
            } else {
                completion(std::move(**box));
            }
        });
}

} // namespace talvora
