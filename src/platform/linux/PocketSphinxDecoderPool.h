#pragma once

#include "platform/linux/PocketSphinxDecoder.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace talvora {

// Keeps one idle decoder per locale, so a new dictation does not wait for the model to load again.
// Thread-safe.
class PocketSphinxDecoderPool {
public:
    // An idle decoder for the model's locale, or a newly loaded one. While the locale's model is being
    // loaded for the pool (preload), that decoder is waited for rather than a second one loaded.
    Result<std::unique_ptr<PocketSphinxDecoder>, Error> checkout(const PocketSphinxModel& model);
    // Takes back a decoder that finished its stream cleanly; a second one for a locale is freed.
    void giveBack(std::unique_ptr<PocketSphinxDecoder> decoder);
    // Announces a decoder for the locale that preload will load into the pool, so that from now on a
    // checkout waits for it; false (nothing to preload) when one is there or already announced.
    bool announcePreload(const std::string& locale);
    // Loads the announced decoder for the model's locale into the pool. Blocks the calling thread while it
    // loads.
    Result<void, Error> preload(const PocketSphinxModel& model);
    // Forgets the announced decoders no preload will load any more (their loads were dropped): a
    // checkout loads its own.
    void withdrawPreloads();
    // For a process that is quitting: from now on no decoder is freed, the idle ones and those given back
    // are kept until the process ends, whose end takes their memory back at once. Freeing a language
    // model takes up to a second, which a quit need not wait for.
    void keepUntilExit();
    size_t idleCount() const;
    // How many models were loaded so far.
    int loadCount() const;

private:
    Result<std::unique_ptr<PocketSphinxDecoder>, Error> load(const PocketSphinxModel& model);

    mutable std::mutex mutex_;
    std::condition_variable preloaded_;
    std::map<std::string, std::unique_ptr<PocketSphinxDecoder>> idle_;
    std::set<std::string> preloading_;
    int loads_ = 0;
    bool keptUntilExit_ = false;
};

} // namespace talvora
