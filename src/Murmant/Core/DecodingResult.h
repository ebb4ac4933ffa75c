#pragma once

#include "Murmant/Core/DecodingInputs.h"
#include "Murmant/Core/DecodingOptions.h"
#include "Murmant/Core/TranscriptionTimings.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvora::murmant {

// Whether a window must be decoded again at the next temperature, and which rule said so.
struct DecodingFallback {
    bool needsFallback = false;
    std::string fallbackReason;

    bool operator==(const DecodingFallback&) const = default;

    // The verdict of the first rule that fires, in this order: first token too unlikely (retry),
    // no-speech probability above its threshold ("silence", no retry), compression ratio above its
    // threshold (retry), average log-probability below its threshold (retry). Nothing when none fires;
    // an absent threshold switches its rule off and a NaN never fires.
    static std::optional<DecodingFallback> decide(const DecodingOptions& options,
                                                  bool isFirstTokenLogProbTooLow, float noSpeechProb,
                                                  float compressionRatio, float avgLogProb);
};

// The outcome of decoding one window.
struct DecodingResult {
    std::string language;
    std::map<std::string, float> languageProbs;
    std::vector<int> tokens;
    std::vector<std::map<int, float>> tokenLogProbs;
    std::string text;
    float avgLogProb = 0;
    float noSpeechProb = 0;
    float temperature = 0;
    float compressionRatio = 0;
    std::optional<DecodingCache> cache;
    std::optional<TranscriptionTimings> timings;
    std::optional<DecodingFallback> fallback;

    static DecodingResult emptyResults() { return {}; }
};

} // namespace talvora::murmant
