#include "Transcription/TranscriptionExecutor.h"

#include "foundation/SerialQueue.h"

namespace talvora {

struct TranscriptionExecutor::Handle::Job {
    // Empty for a barrier queued by cancelCurrent(): it only reports that everything before it ended.
    std::function<void(std::stop_token)> execute;
    std::function<void(bool cancelled)> deliver;
    std::stop_source stop;
    bool finished = false;
    // 0: the executor-wide lane of run() without a lane.
    std::uint64_t lane = 0;
    TranscriptionExecutor::Kind kind = TranscriptionExecutor::Kind::Required;
};

struct TranscriptionExecutor::Handle::Core {
    std::string label;
    std::mutex mutex;
    std::deque<std::shared_ptr<Job>> waiting;
    std::shared_ptr<Job> running;
    bool stopping = false;
    // Operations queued whose callers have not heard yet (barriers not counted).
    int undelivered = 0;
    // Started on first use, so an engine that never decodes keeps no idle thread.
    std::unique_ptr<SerialQueue> worker;
    std::uint64_t lastLane = 0;

    // Asks every operation that has not finished and that `replaced` selects to stop. Call with the
    // mutex held.
    template <class Predicate> void cancelUnfinished(Predicate replaced) {
        for (auto& job : waiting)
            if (job->execute && replaced(*job)) job->stop.request_stop();
        if (running && !running->finished && replaced(*running)) running->stop.request_stop();
    }
    void cancelUnfinished() {
        cancelUnfinished([](const Job&) { return true; });
    }
    // What a new operation of `lane` and `kind` replaces: everything for the executor-wide lane; else
    // its own lane's work and, for required work, whatever is disposable.
    void cancelReplacedBy(std::uint64_t lane, TranscriptionExecutor::Kind kind) {
        if (lane == 0) return cancelUnfinished();
        cancelUnfinished([&](const Job& job) {
            return job.lane == lane || (kind == TranscriptionExecutor::Kind::Required &&
                                        job.kind == TranscriptionExecutor::Kind::Disposable);
        });
    }
};

void TranscriptionExecutor::Handle::cancel() const {
    auto core = core_.lock();
    auto job = job_.lock();
    if (!core || !job) return;
    std::lock_guard lock(core->mutex);
    if (!job->finished) job->stop.request_stop();
}

TranscriptionExecutor::TranscriptionExecutor(std::string label) : core_(std::make_shared<Handle::Core>()) {
    core_->label = std::move(label);
}

TranscriptionExecutor::~TranscriptionExecutor() {
    SerialQueue* worker = nullptr;
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
        core_->cancelUnfinished();
        worker = core_->worker.get();
    }
    // Every queued job is taken by its own worker task: once they have all run, every caller has heard.
    if (worker) worker->drain();
    core_->worker.reset();
}

TranscriptionExecutor::Lane TranscriptionExecutor::makeLane() {
    std::lock_guard lock(core_->mutex);
    return Lane(++core_->lastLane);
}

void TranscriptionExecutor::cancel(const Lane& lane) {
    std::lock_guard lock(core_->mutex);
    if (lane.id_ == 0) return core_->cancelUnfinished();
    core_->cancelUnfinished([&](const Handle::Job& job) { return job.lane == lane.id_; });
}

TranscriptionExecutor::Handle TranscriptionExecutor::enqueue(std::uint64_t lane, Kind kind,
                                                             std::function<void(std::stop_token)> execute,
                                                             std::function<void(bool)> deliver) {
    auto job = std::make_shared<Handle::Job>();
    job->execute = std::move(execute);
    job->deliver = std::move(deliver);
    job->lane = lane;
    job->kind = kind;
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->stopping) {
            core_->cancelReplacedBy(lane, kind);
            core_->waiting.push_back(job);
            ++core_->undelivered;
            if (!core_->worker) core_->worker = std::make_unique<SerialQueue>(core_->label);
            core_->worker->async([this] { processNext(); });
            return Handle(core_, job);
        }
    }
    // The executor is shutting down: the caller hears at once instead of never.
    job->finished = true;
    job->deliver(true);
    return Handle(core_, job);
}

void TranscriptionExecutor::cancelCurrent(std::function<void()> done) {
    {
        std::lock_guard lock(core_->mutex);
        if (core_->undelivered > 0 && !core_->stopping) {
            core_->cancelUnfinished();
            auto barrier = std::make_shared<Handle::Job>();
            barrier->deliver = [done = std::move(done)](bool) {
                if (done) done();
            };
            core_->waiting.push_back(std::move(barrier));
            core_->worker->async([this] { processNext(); });
            return;
        }
    }
    if (done) done();
}

void TranscriptionExecutor::processNext() {
    std::shared_ptr<Handle::Job> job;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->waiting.empty()) return;
        job = std::move(core_->waiting.front());
        core_->waiting.pop_front();
        if (job->execute && !job->stop.stop_requested()) {
            core_->running = job;
        } else {
            job->finished = true;
        }
    }
    if (!job->execute) {
        job->deliver(false);
        return;
    }
    bool cancelled = true;
    // A job replaced before it could start is never run.
    if (!job->finished) {
        job->execute(job->stop.get_token());
        std::lock_guard lock(core_->mutex);
        job->finished = true;
        cancelled = job->stop.stop_requested();
        core_->running.reset();
    }
    job->deliver(cancelled);
    std::lock_guard lock(core_->mutex);
    --core_->undelivered;
}

} // namespace talvora
