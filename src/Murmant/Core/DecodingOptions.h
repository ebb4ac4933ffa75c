#pragma once

#include "Murmant/Core/JsonCoding.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvora::murmant {

enum class DecodingTask { transcribe, translate };
std::string description(DecodingTask task);

enum class ChunkingStrategy { none, vad };
std::string rawValue(ChunkingStrategy strategy);
std::optional<ChunkingStrategy> chunkingStrategyFromRawValue(std::string_view rawValue);

// The settings of one Whisper decoding call. A default-constructed value carries every default; make()
// also applies the substitutions of absent parameters (detectLanguage = !usePrefillPrompt, ...).
struct DecodingOptions {
    bool verbose = false;
    DecodingTask task = DecodingTask::transcribe;
    std::optional<std::string> language;
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;
    int topK = 5;
    bool usePrefillPrompt = true;
    bool detectLanguage = false;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    std::vector<float> clipTimestamps;
    float windowClipTime = 1.0f;
    std::optional<std::vector<int>> promptTokens;
    std::optional<std::vector<int>> prefixTokens;
    bool suppressBlank = false;
    std::vector<int> suppressTokens;
    std::optional<float> compressionRatioThreshold = 2.4f;
    std::optional<float> logProbThreshold = -1.0f;
    std::optional<float> firstTokenLogProbThreshold = -1.5f;
    std::optional<float> noSpeechThreshold = 0.6f;
    int concurrentWorkerCount = 16;
    std::optional<ChunkingStrategy> chunkingStrategy;

    // The initializer's parameters; the three optional ones fall back as described at each.
    struct Parameters {
        bool verbose = false;
        DecodingTask task = DecodingTask::transcribe;
        std::optional<std::string> language;
        float temperature = 0.0f;
        float temperatureIncrementOnFallback = 0.2f;
        int temperatureFallbackCount = 5;
        int sampleLength = 224;
        int topK = 5;
        bool usePrefillPrompt = true;
        std::optional<bool> detectLanguage; // absent: !usePrefillPrompt
        bool skipSpecialTokens = false;
        bool withoutTimestamps = false;
        bool wordTimestamps = false;
        std::optional<float> maxInitialTimestamp;
        std::optional<int> maxWindowSeek;
        std::vector<float> clipTimestamps;
        float windowClipTime = 1.0f;
        std::optional<std::vector<int>> promptTokens;
        std::optional<std::vector<int>> prefixTokens;
        bool suppressBlank = false;
        std::optional<std::vector<int>> suppressTokens; // absent: empty
        std::optional<float> compressionRatioThreshold = 2.4f;
        std::optional<float> logProbThreshold = -1.0f;
        std::optional<float> firstTokenLogProbThreshold = -1.5f;
        std::optional<float> noSpeechThreshold = 0.6f;
        std::optional<int> concurrentWorkerCount; // absent: 16
        std::optional<ChunkingStrategy> chunkingStrategy;
    };
    static DecodingOptions make(const Parameters& parameters);

    // The sample ranges (start, end exclusive, 16 kHz) to transcribe: each clip timestamp times 16,000,
    // rounded half away from zero, taken in pairs; no timestamps give (0, contentFrames) and an odd last
    // one runs to contentFrames. Nothing is sorted or checked against the audio here (the window loop
    // and the chunker clamp); products beyond the integer range are clamped to it and NaN counts as 0.
    std::vector<std::pair<int, int>> prepareSeekClips(int contentFrames) const;

    // Keyed by the field names in declaration order; absent optional fields are left out.
    coding::OrderedJson toJson() const;
    std::string encoded() const;
    // Every non-optional key is required; the initializer's substitutions do not apply.
    static Result<DecodingOptions, Error> fromJson(const coding::Json& json);
    static Result<DecodingOptions, Error> decode(std::string_view text);
};

// DecodingTask is written as {"<case>": {}}.
coding::OrderedJson encodeDecodingTask(DecodingTask task);
Result<DecodingTask, Error> decodeDecodingTask(const coding::Json& json);

} // namespace talvora::murmant
