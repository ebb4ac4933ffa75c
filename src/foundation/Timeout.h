#pragma once

#include "foundation/Scheduler.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace talvora {

// Handle of a running race; cancel() ends it without calling `done` and asks the operation to stop.
class RaceHandle {
public:
    RaceHandle() = default;
    void cancel() const;
    bool isSettled() const;

    struct State {
        std::atomic<bool> settled{false};
        std::stop_source stop;
        Cancellable timer;
    };
    explicit RaceHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

inline void RaceHandle::cancel() const {
    if (!state_) return;
    if (!state_->settled.exchange(true)) {
        state_->timer.cancel();
        state_->stop.request_stop();
    }
}

inline bool RaceHandle::isSettled() const { return !state_ || state_->settled.load(); }

// Runs an operation raced against a time-out; the loser is cancelled. The operation receives a stop
// token (requested when the time-out wins) and a completion it may call from any thread. `done` runs
// exactly once on the scheduler's thread: with the result, or with nothing when the time-out won.
template <class T>
RaceHandle raceWithTimeout(Scheduler& scheduler, double seconds,
                           std::function<void(std::stop_token, std::function<void(T)>)> operation,
                           std::function<void(std::optional<T>)> done) {
    auto state = std::make_shared<RaceHandle::State>();
    auto sharedDone = std::make_shared<std::function<void(std::optional<T>)>>(std::move(done));
    state->timer = scheduler.after(seconds, [state, sharedDone] {
        if (state->settled.exchange(true)) return;
        state->stop.request_stop();
        (*sharedDone)(std::nullopt);
    });
    Scheduler* target = &scheduler;
    operation(state->stop.get_token(), [state, sharedDone, target](T value) {
        if (state->settled.exchange(true)) return;
        state->timer.cancel();
        target->post([sharedDone, value = std::move(value)]() mutable { (*sharedDone)(std::move(value)); });
    });
    return RaceHandle(state);
}

} // namespace talvora
