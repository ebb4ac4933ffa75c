#pragma once

#include "Murmant/Core/JsonCoding.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvora::murmant {

// One word and its time span in seconds from the start of the input.
struct WordTiming {
    std::string word;
    std::vector<int> tokens;
    float start = 0;
    float end = 0;
    float probability = 0;

    float duration() const { return end - start; }
    bool operator==(const WordTiming&) const = default;

    coding::OrderedJson toJson() const;
    static Result<WordTiming, Error> fromJson(const coding::Json& json);
};

// One decoded stretch of speech. `seek` is the first sample (16 kHz) of the window that produced it;
// `start` and `end` are seconds from the start of the input.
struct TranscriptionSegment {
    int id = 0;
    int seek = 0;
    float start = 0;
    float end = 0;
    std::string text;
    std::vector<int> tokens;
    std::vector<std::map<int, float>> tokenLogProbs;
    float temperature = 0;
    float avgLogprob = 0;
    float compressionRatio = 0;
    float noSpeechProb = 0;
    std::optional<std::vector<WordTiming>> words;

    float duration() const { return end - start; }
    bool operator==(const TranscriptionSegment&) const = default;

    // The segment moved `seconds` later in a longer input: times and word times gain the offset, seek
    // gains the offset in samples (truncated).
    TranscriptionSegment offsetBy(float seconds) const;

    // "words" is left out when absent.
    coding::OrderedJson toJson() const;
    static Result<TranscriptionSegment, Error> fromJson(const coding::Json& json);
};

} // namespace talvora::murmant
