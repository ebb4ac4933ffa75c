#include "Transcription/TranscriptionExecutor.h"

#include "foundation/SerialQueue.h"

namespace talvora {

struct TranscriptionExecutor::Handle::Job {
    // Empty for a barrier queued by cancelCurrent(): it only reports that everything before it ended.
    std::function<void(std::stop_token)> execute;
    std::function<void(bool cancelled)> deliver;
    std::stop_source stop;
    bool finished = false;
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

    // Asks every operation that has not finished to stop. Call with the mutex held.
    void cancelUnfinished() {
        for (auto& job : waiting) job->stop.request_stop();
        if (running && !running->finished) running->stop.request_stop();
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

TranscriptionExecutor::Handle TranscriptionExecutor::enqueue(std::function<void(std::stop_token)> execute,
                                                             std::function<void(bool)> deliver) {
    auto job = std::make_shared<Handle::Job>();
    job->execute = std::move(execute);
    job->deliver = std::move(deliver);
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->stopping) {
            core_->cancelUnfinished();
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
