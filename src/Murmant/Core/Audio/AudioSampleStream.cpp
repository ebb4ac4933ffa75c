#include "Murmant/Core/Audio/AudioSampleStream.h"

namespace talvora::murmant {

Result<std::optional<std::vector<float>>, Error> AudioSampleStream::next(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return !queue_.empty() || finished_ || cancelled_; });
    if (!queue_.empty() && !cancelled_) {
        std::vector<float> samples = std::move(queue_.front());
        queue_.pop_front();
        return std::optional<std::vector<float>>(std::move(samples));
    }
    if (cancelled_ || (finished_ && !error_)) return std::optional<std::vector<float>>();
    if (finished_) return fail(*error_);
    return fail(Error::cancelled());
}

void AudioSampleStream::cancel() {
    std::unique_lock lock(mutex_);
    if (cancelled_ || finished_) return;
    cancelled_ = true;
    queue_.clear();
    terminate(lock);
}

void AudioSampleStream::yield(std::vector<float> samples) {
    {
        std::lock_guard lock(mutex_);
        if (finished_ || cancelled_) return;
        queue_.push_back(std::move(samples));
    }
    changed_.notify_all();
}

void AudioSampleStream::finish(std::optional<Error> error) {
    std::unique_lock lock(mutex_);
    if (finished_ || cancelled_) return;
    finished_ = true;
    error_ = std::move(error);
    terminate(lock);
}

void AudioSampleStream::setTerminationHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    onTermination_ = std::move(handler);
}

bool AudioSampleStream::isTerminated() const {
    std::lock_guard lock(mutex_);
    return terminated_;
}

void AudioSampleStream::terminate(std::unique_lock<std::mutex>& lock) {
    terminated_ = true;
    std::function<void()> handler = std::move(onTermination_);
    onTermination_ = nullptr;
    lock.unlock();
    changed_.notify_all();
    // Outside the lock: the handler may stop a recorder that yields into this stream.
    if (handler) handler();
}

} // namespace talvora::murmant
