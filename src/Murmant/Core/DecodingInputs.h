#pragma once

#include "platform/ml/MLMultiArray.h"

#include <memory>
#include <vector>

namespace talvora::murmant {

using ArrayPointer = std::shared_ptr<MLMultiArray>;

// What one decoder prediction returns for the cache; in a decoding result, the decoder inputs' own arrays.
struct DecodingCache {
    ArrayPointer keyCache;
    ArrayPointer valueCache;
    ArrayPointer alignmentWeights; // null when the model has no alignment heads
};

// The decoder's input arrays for one transcription task, reused by all its windows. E = cache embedding
// size, S = cache length, W = encoder output length (all from the decoder model):
//   inputIds [1] int32, cacheLength [1] int32, keyCache / valueCache [1, E, 1, S] half,
//   alignmentWeights [S, W] half, kvCacheUpdateMask [1, S] int32 (one-hot position),
//   decoderKeyPaddingMask [1, S] half (0 visible, -10000 not yet written).
// Not thread-safe: one task decodes its windows one after another.
class DecodingInputs {
public:
    DecodingInputs(std::vector<int> initialPrompt, ArrayPointer inputIds, ArrayPointer cacheLength,
                   ArrayPointer keyCache, ArrayPointer valueCache, ArrayPointer alignmentWeights,
                   ArrayPointer kvCacheUpdateMask, ArrayPointer decoderKeyPaddingMask);

    std::vector<int> initialPrompt;
    ArrayPointer inputIds;
    ArrayPointer cacheLength;
    ArrayPointer keyCache;
    ArrayPointer valueCache;
    ArrayPointer alignmentWeights;
    ArrayPointer kvCacheUpdateMask;
    ArrayPointer decoderKeyPaddingMask;

    // Back to the start of a window: position 0, masks reset over the first maxTokenContext positions
    // (clamped to 1 ... S). The caches keep their data; the masks hide it.
    void reset(int maxTokenContext);

    // S, the length of the masks.
    int maxSequenceLength() const;
};

} // namespace talvora::murmant
