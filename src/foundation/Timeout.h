#pragma once

#include "foundation/Scheduler.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace talvora {

// Handle of a running race; cancel() ends it without calling `done` and asks the operation to stop.
// Called on the scheduler's thread, it also holds back a result that arrived but was not delivered yet.
class RaceHandle {
public:
    RaceHandle() = default;
    void cancel() const;
    bool isSettled() const;

    struct State {
        std::atomic<bool> settled{false};
        // Set by cancel(): a result already on its way to the scheduler is dropped too.
        std::atomic<bool> cancelled{false};
        std::stop_source stop;
        Cancellable timer;
    };
    explicit RaceHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

inline void RaceHandle::cancel() const {
    if (!state_) return;
    state_->cancelled = true;
    if (!state_->settled.exchange(true)) {
        state_->timer.cancel();
        state_->stop.request_stop();
    }
}

inline bool RaceHandle::isSettled() const { return !state_ || state_->settled.load(); }

namespace racedetail {

// `done` behind a function that runs it at most once and then lets go of it: an operation that never
// answers keeps its completion (and with it this function) for good, and must not keep alive what
// `done` holds.
template <class T> std::function<void(std::optional<T>)> settler(std::function<void(std::optional<T>)> done) {
    auto sharedDone = std::make_shared<std::function<void(std::optional<T>)>>(std::move(done));
    return [sharedDone](std::optional<T> outcome) {
        auto finish = std::exchange(*sharedDone, nullptr);
        if (finish) finish(std::move(outcome));
    };
}

// The time-out wins, unless the race is over already.
template <class T>
void timeOut(const std::shared_ptr<RaceHandle::State>& state, const std::function<void(std::optional<T>)>& settle) {
    if (state->settled.exchange(true)) return;
    state->stop.request_stop();
    settle(std::nullopt);
}

// Hands the operation's answer, which won the race, to the scheduler's thread.
template <class T>
void postAnswer(const std::shared_ptr<RaceHandle::State>& state, std::function<void(std::optional<T>)> settle,
                Scheduler& target, T value) {
    // Boxed so the posted function stays copyable even for a move-only result.
    auto box = std::make_shared<T>(std::move(value));
    target.post([state, settle = std::move(settle), box] {
        if (!state->cancelled) settle(std::move(*box));
    });
}

} // namespace racedetail

// Runs an operation raced against a time-out; the loser is cancelled. The operation receives a stop
// token (requested when the time-out wins) and a completion it may call from any thread. Unless the race
// is cancelled, `done` runs exactly once on the scheduler's thread: with the result, or with nothing
// when the time-out won.
template <class T>
RaceHandle raceWithTimeout(Scheduler& scheduler, double seconds,
                           std::function<void(std::stop_token, std::function<void(T)>)> operation,
                           std::function<void(std::optional<T>)> done) {
    auto state = std::make_shared<RaceHandle::State>();
    auto settle = racedetail::settler<T>(std::move(done));
    state->timer = scheduler.after(seconds, [state, settle] { racedetail::timeOut<T>(state, settle); });
    Scheduler* target = &scheduler;
    operation(state->stop.get_token(), [state, settle, target](T value) {
        if (state->settled.exchange(true)) return;
        state->timer.cancel();
        racedetail::postAnswer<T>(state, settle, *target, std::move(value));
    });
    return RaceHandle(state);
}

// The same race for an operation that may take long but must keep getting on: the time-out is
// `stallSeconds` without progress. `progress` (read on the scheduler's thread) says how far the operation
// got; each time a whole `stallSeconds` has passed, the race goes on if it grew meanwhile, and times out
// if it did not. Where `progress` cannot tell (nothing), this is raceWithTimeout.
template <class T>
RaceHandle raceWhileProgressing(Scheduler& scheduler, double stallSeconds,
                                std::function<std::optional<double>()> progress,
                                std::function<void(std::stop_token, std::function<void(T)>)> operation,
                                std::function<void(std::optional<T>)> done) {
    auto state = std::make_shared<RaceHandle::State>();
    auto settle = racedetail::settler<T>(std::move(done));
    // The progress seen at the last check, and the check's timer (renewed at each check, cancelled from
    // the operation's thread when it answers).
    struct Watch {
        std::function<std::optional<double>()> progress;
        std::optional<double> seen;
        std::mutex mutex;
        Cancellable timer;
    };
    auto watch = std::make_shared<Watch>();
    watch->progress = std::move(progress);
    watch->seen = watch->progress();
    Scheduler* target = &scheduler;
    auto check = std::make_shared<std::function<void()>>();
    // The check reaches itself only weakly: each timer it schedules holds it.
    std::weak_ptr<std::function<void()>> weakCheck = check;
    *check = [state, settle, watch, weakCheck, target, stallSeconds] {
        if (state->settled) return;
        const std::optional<double> now = watch->progress();
        if (!now || (watch->seen && *now <= *watch->seen)) return racedetail::timeOut<T>(state, settle);
        watch->seen = now;
        auto again = weakCheck.lock();
        std::lock_guard lock(watch->mutex);
        if (again && !state->settled) watch->timer = target->after(stallSeconds, [again] { (*again)(); });
    };
    {
        std::lock_guard lock(watch->mutex);
        watch->timer = scheduler.after(stallSeconds, [check] { (*check)(); });
    }
    // RaceHandle::cancel() cancels this one; the renewed timers see `settled` and end.
    state->timer = watch->timer;
    operation(state->stop.get_token(), [state, settle, target, watch](T value) {
        if (state->settled.exchange(true)) return;
        {
            std::lock_guard lock(watch->mutex);
            watch->timer.cancel();
        }
        racedetail::postAnswer<T>(state, settle, *target, std::move(value));
    });
    return RaceHandle(state);
}

} // namespace talvora
