#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/Timeout.h"
#include "postprocessing/ModelCall.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace talvora {

// The state of one job: its completion, which runs exactly once on the scheduler's thread, and the
// model request it is waiting for. The first outcome wins; a cancellation wins over an outcome that is
// chosen but not delivered yet, so a cancelled job never reports anything but the cancellation error.
template <class T>
class ModelJob final : public ModelCallControl, public std::enable_shared_from_this<ModelJob<T>> {
public:
    using Outcome = Result<T, Error>;
    using Completion = std::function<void(Outcome)>;

    ModelJob(Scheduler& scheduler, Completion completion)
        : scheduler_(scheduler), completion_(std::move(completion)) {}

    // Chooses the outcome unless one was chosen already, and posts its delivery. Any thread.
    void finish(Outcome outcome) {
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            finished_ = true;
        }
        post(std::move(outcome));
    }

    void cancel() override {
        std::optional<RaceHandle> race;
        bool postCancellation = false;
        {
            std::lock_guard lock(mutex_);
            if (delivered_) return;
            cancelled_ = true;
            postCancellation = !finished_;
            finished_ = true;
            race = race_;
        }
        if (race) race->cancel();
        if (postCancellation) post(fail(Error::cancelled()));
    }

    bool isFinished() const override {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    bool isCancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

    // The model request the job waits for; a cancelled job stops it at once.
    void attach(const RaceHandle& race) {
        {
            std::lock_guard lock(mutex_);
            if (!cancelled_) {
                race_ = race;
                return;
            }
        }
        race.cancel();
    }

private:
    void post(Outcome outcome) {
        auto self = this->shared_from_this();
        auto box = std::make_shared<Outcome>(std::move(outcome));
        scheduler_.post([self, box] { self->deliver(std::move(*box)); });
    }

    void deliver(Outcome outcome) {
        Completion completion;
        {
            std::lock_guard lock(mutex_);
            if (delivered_) return;
            delivered_ = true;
            if (cancelled_) outcome = fail(Error::cancelled());
            completion = std::move(completion_);
            race_.reset();
        }
        if (completion) completion(std::move(outcome));
    }

    Scheduler& scheduler_;
    mutable std::mutex mutex_;
    Completion completion_;
    std::optional<RaceHandle> race_;
    bool finished_ = false;
    bool cancelled_ = false;
    bool delivered_ = false;
};

} // namespace talvora
