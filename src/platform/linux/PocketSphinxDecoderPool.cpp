#include "platform/linux/PocketSphinxDecoderPool.h"

namespace talvora {
namespace {

// The library keeps its configuration and log settings in globals while it loads a model.
std::mutex& loadMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

Result<std::unique_ptr<PocketSphinxDecoder>, Error>
PocketSphinxDecoderPool::checkout(const PocketSphinxModel& model) {
    {
        std::lock_guard lock(mutex_);
        auto found = idle_.find(model.locale);
        if (found != idle_.end()) {
            auto decoder = std::move(found->second);
            idle_.erase(found);
            return decoder;
        }
    }
    std::lock_guard lock(loadMutex());
    return PocketSphinxDecoder::load(model);
}

void PocketSphinxDecoderPool::giveBack(std::unique_ptr<PocketSphinxDecoder> decoder) {
    if (!decoder) return;
    decoder->abortStream();
    std::unique_ptr<PocketSphinxDecoder> surplus;
    {
        std::lock_guard lock(mutex_);
        auto& slot = idle_[decoder->locale()];
        if (slot)
            surplus = std::move(decoder);
        else
            slot = std::move(decoder);
    }
    // Freed outside the lock.
}

size_t PocketSphinxDecoderPool::idleCount() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

} // namespace talvora
