#include "Murmant/Core/DecodingInputs.h"

#include "KeldrinCore/MLMultiArrayUtilities.h"

#include <algorithm>

namespace talvora::murmant {

DecodingInputs::DecodingInputs(std::vector<int> prompt, ArrayPointer ids, ArrayPointer length,
                               ArrayPointer keys, ArrayPointer values, ArrayPointer alignment,
                               ArrayPointer updateMask, ArrayPointer paddingMask)
    : initialPrompt(std::move(prompt)), inputIds(std::move(ids)), cacheLength(std::move(length)),
      keyCache(std::move(keys)), valueCache(std::move(values)), alignmentWeights(std::move(alignment)),
      kvCacheUpdateMask(std::move(updateMask)), decoderKeyPaddingMask(std::move(paddingMask)) {}

int DecodingInputs::maxSequenceLength() const {
    std::int64_t length = 0;
    if (kvCacheUpdateMask) length = kvCacheUpdateMask->count();
    if (decoderKeyPaddingMask) length = std::min(length, decoderKeyPaddingMask->count());
    return static_cast<int>(length);
}

void DecodingInputs::reset(int maxTokenContext) {
    // A context longer than the masks would write past them, and one below 1 would not restore position 0.
    const int limit = std::clamp(maxTokenContext, 1, std::max(maxSequenceLength(), 1));
    if (cacheLength) keldrin::writeElement(*cacheLength, 0, 0);
    if (decoderKeyPaddingMask) keldrin::writeElement(*decoderKeyPaddingMask, 0, 0);
    if (kvCacheUpdateMask) keldrin::writeElement(*kvCacheUpdateMask, 0, 1);
    for (int i = 1; i < limit; ++i) {
        if (decoderKeyPaddingMask) keldrin::writeElement(*decoderKeyPaddingMask, i, -10000);
        if (kvCacheUpdateMask) keldrin::writeElement(*kvCacheUpdateMask, i, 0);
    }
}

} // namespace talvora::murmant
