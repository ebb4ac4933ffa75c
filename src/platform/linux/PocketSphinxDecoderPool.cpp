#include "platform/linux/PocketSphinxDecoderPool.h"

#include <vector>

namespace talvora {
namespace {

// Decoders of a quitting process: reachable until its end, never freed.
void keepPocketSphinxDecoderUntilExit(std::unique_ptr<PocketSphinxDecoder> decoder) {
    static std::mutex mutex;
    static auto* kept = new std::vector<std::unique_ptr<PocketSphinxDecoder>>();
    std::lock_guard lock(mutex);
    kept->push_back(std::move(decoder));
}

// The library keeps its configuration and log settings in globals while it loads a model.
std::mutex& loadMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

Result<std::unique_ptr<PocketSphinxDecoder>, Error>
PocketSphinxDecoderPool::checkout(const PocketSphinxModel& model) {
    {
        std::unique_lock lock(mutex_);
        preloaded_.wait(lock, [&] { return !preloading_.contains(model.locale); });
        auto found = idle_.find(model.locale);
        if (found != idle_.end()) {
            auto decoder = std::move(found->second);
            idle_.erase(found);
            return decoder;
        }
    }
    return load(model);
}

bool PocketSphinxDecoderPool::announcePreload(const std::string& locale) {
    std::lock_guard lock(mutex_);
    if (idle_.contains(locale) || preloading_.contains(locale)) return false;
    preloading_.insert(locale);
    return true;
}

void PocketSphinxDecoderPool::withdrawPreloads() {
    {
        std::lock_guard lock(mutex_);
        preloading_.clear();
    }
    preloaded_.notify_all();
}

Result<void, Error> PocketSphinxDecoderPool::preload(const PocketSphinxModel& model) {
    auto loaded = load(model);
    {
        std::lock_guard lock(mutex_);
        preloading_.erase(model.locale);
        if (loaded && !idle_.contains(model.locale)) idle_[model.locale] = std::move(loaded.value());
    }
    preloaded_.notify_all();
    if (!loaded) return fail(loaded.error());
    return {};
}

Result<std::unique_ptr<PocketSphinxDecoder>, Error>
PocketSphinxDecoderPool::load(const PocketSphinxModel& model) {
    std::lock_guard lock(loadMutex());
    {
        std::lock_guard counting(mutex_);
        ++loads_;
    }
    return PocketSphinxDecoder::load(model);
}

void PocketSphinxDecoderPool::giveBack(std::unique_ptr<PocketSphinxDecoder> decoder) {
    if (!decoder) return;
    decoder->abortStream();
    std::unique_ptr<PocketSphinxDecoder> surplus;
    {
        std::lock_guard lock(mutex_);
        if (keptUntilExit_) {
            keepPocketSphinxDecoderUntilExit(std::move(decoder));
            return;
        }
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

int PocketSphinxDecoderPool::loadCount() const {
    std::lock_guard lock(mutex_);
    return loads_;
}

void PocketSphinxDecoderPool::keepUntilExit() {
    std::lock_guard lock(mutex_);
    keptUntilExit_ = true;
    for (auto& [locale, decoder] : idle_) keepPocketSphinxDecoderUntilExit(std::move(decoder));
    idle_.clear();
}

} // namespace talvora
