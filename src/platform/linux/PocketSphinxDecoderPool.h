#pragma once

#include "platform/linux/PocketSphinxDecoder.h"

#include <map>
#include <memory>
#include <mutex>

namespace talvora {

// Keeps one idle decoder per locale, so a new dictation does not wait for the model to load again.
// Thread-safe.
class PocketSphinxDecoderPool {
public:
    // An idle decoder for the model's locale, or a newly loaded one.
    Result<std::unique_ptr<PocketSphinxDecoder>, Error> checkout(const PocketSphinxModel& model);
    // Takes back a decoder that finished its stream cleanly; a second one for a locale is freed.
    void giveBack(std::unique_ptr<PocketSphinxDecoder> decoder);
    size_t idleCount() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<PocketSphinxDecoder>> idle_;
};

} // namespace talvora
