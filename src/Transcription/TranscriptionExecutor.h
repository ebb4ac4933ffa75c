#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <cstdint>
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
// - run(lane, ...) is for callers that share the engine with others (a dictation's streaming session, a
//   file transcription): the new operation replaces only the older ones of its own lane, and a required
//   one also pre-empts disposable work (live previews) of every lane. So a new dictation's previews never
//   cancel an older dictation's final decode; they wait behind it.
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

    // One caller's line of work. Cheap to copy; a default-made lane is the executor-wide one of run().
    class Lane {
    public:
        Lane() = default;
        bool operator==(const Lane&) const = default;

    private:
        friend class TranscriptionExecutor;
        explicit Lane(std::uint64_t id) : id_(id) {}
        std::uint64_t id_ = 0;
    };

    // Whether an operation may be given up for someone else's work.
    enum class Kind {
        Required,   // a final text or a file transcription: only its own lane replaces it
        Disposable, // a live preview: any required operation pre-empts it
    };

    explicit TranscriptionExecutor(std::string label = "transcription-executor");
    // Cancels everything outstanding and waits for the running operation to return; every caller hears.
    ~TranscriptionExecutor();
    TranscriptionExecutor(const TranscriptionExecutor&) = delete;
    TranscriptionExecutor& operator=(const TranscriptionExecutor&) = delete;

    // Queues `operation` (called as operation(stop_token), returning a Result<T, Error>) and hands its
    // outcome to `completion`. Every older unfinished operation is cancelled first.
    template <class Operation, class Completion> Handle run(Operation operation, Completion completion);

    // A new lane, distinct from every other one of this executor.
    Lane makeLane();
    // Queues `operation` on `lane`: cancels the lane's own unfinished operations and, when `kind` is
    // Required, every unfinished disposable operation; other lanes' required work runs first.
    template <class Operation, class Completion>
    Handle run(const Lane& lane, Kind kind, Operation operation, Completion completion);
    // Cancels the unfinished operations of `lane` only; their callers hear the cancellation error.
    void cancel(const Lane& lane);

    // Cancels every unfinished operation; `done` runs once they have all returned and their callers have
    // heard (on the worker thread), or at once, on the calling thread, when nothing is outstanding.
    void cancelCurrent(std::function<void()> done = {});

private:
    template <class Operation, class Completion>
    Handle submit(std::uint64_t lane, Kind kind, Operation operation, Completion completion);
    Handle enqueue(std::uint64_t lane, Kind kind, std::function<void(std::stop_token)> execute,
                   std::function<void(bool cancelled)> deliver);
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
    return submit(0, Kind::Required, std::move(operation), std::move(completion));
}

template <class Operation, class Completion>
TranscriptionExecutor::Handle TranscriptionExecutor::run(const Lane& lane, Kind kind, Operation operation,
                                                         Completion completion) {
    return submit(lane.id_, kind, std::move(operation), std::move(completion));
}

template <class Operation, class Completion>
TranscriptionExecutor::Handle TranscriptionExecutor::submit(std::uint64_t lane, Kind kind,
                                                            Operation operation, Completion completion) {
    using Outcome = std::invoke_result_t<Operation&, std::stop_token>;
    auto box = std::make_shared<std::optional<Outcome>>();
    return enqueue(
        lane, kind,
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
