#pragma once

#include "Murmant/Core/JsonCoding.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <limits>
#include <string>

namespace talvora::murmant {

// Stage durations (seconds) and run counters of one transcription. Absolute times are seconds since
// 2001-01-01 00:00:00 UTC; the largest finite double marks one that is not set yet.
struct TranscriptionTimings {
    double pipelineStart = std::numeric_limits<double>::max();
    double firstTokenTime = std::numeric_limits<double>::max();
    double inputAudioSeconds = 0.001;
    double modelLoading = 0;
    double prewarmLoadTime = 0;
    double encoderLoadTime = 0;
    double decoderLoadTime = 0;
    double encoderSpecializationTime = 0;
    double decoderSpecializationTime = 0;
    double tokenizerLoadTime = 0;
    double audioLoading = 0;
    double audioProcessing = 0;
    double logmels = 0;
    double encoding = 0;
    double decodingInit = 0;
    double decodingLoop = 0;
    double decodingPredictions = 0;
    double decodingFiltering = 0;
    double decodingSampling = 0;
    double decodingFallback = 0;
    double decodingWindowing = 0;
    double decodingKvCaching = 0;
    double decodingWordTimestamps = 0;
    double decodingNonPrediction = 0;
    double totalAudioProcessingRuns = 0;
    double totalLogmelRuns = 0;
    double totalEncodingRuns = 0;
    double totalDecodingLoops = 0;
    double totalKVUpdateRuns = 0;
    double totalTimestampAlignmentRuns = 0;
    double totalDecodingFallbacks = 0;
    double totalDecodingWindows = 0;
    double fullPipeline = 0;

    double tokensPerSecond() const { return totalDecodingLoops / fullPipeline; }
    double realTimeFactor() const { return fullPipeline / inputAudioSeconds; }
    double speedFactor() const { return inputAudioSeconds / fullPipeline; }

    // The timings report (lines joined by line feeds) for a total number of tokens.
    std::string report(long long totalTokens) const;
    // Logs the report at info level.
    void logReport(long long totalTokens) const;

    coding::OrderedJson toJson() const;
    static Result<TranscriptionTimings, Error> fromJson(const coding::Json& json);

    // Now on the absolute clock (seconds since 2001-01-01 00:00:00 UTC).
    static double currentAbsoluteTime();
};

} // namespace talvora::murmant
