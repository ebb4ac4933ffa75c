#pragma once

#include "Murmant/Core/DecodingOptions.h"
#include "Murmant/Core/DecodingResult.h"
#include "Murmant/Core/TranscriptionSegment.h"
#include "Murmant/Core/TranscriptionTimings.h"
#include "Murmant/Core/WhisperTokenizer.h"

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/ml/MLMultiArray.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora::murmant {

// Where the next window starts, and the segments of this one (absent for a window judged silent).
struct SeekPointAndSegments {
    int seek = 0;
    std::optional<std::vector<TranscriptionSegment>> segments;
};

// Cuts a decoded window into timed segments and computes the next seek point; adds word timings.
class SegmentSeeking {
public:
    virtual ~SegmentSeeking() = default;
    virtual SeekPointAndSegments
    findSeekPointAndSegments(const DecodingResult& decodingResult, const DecodingOptions& options,
                             int allSegmentsCount, int currentSeek, int segmentSize, int sampleRate,
                             int timeToken, int specialToken, const WhisperTokenizer& tokenizer) const = 0;
    virtual Result<std::optional<std::vector<TranscriptionSegment>>, Error>
    addWordTimestamps(const std::vector<TranscriptionSegment>& segments, const MLMultiArray& alignmentWeights,
                      const WhisperTokenizer& tokenizer, int seek, int segmentSize,
                      const std::string& prependPunctuations, const std::string& appendPunctuations,
                      float lastSpeechTimestamp, const DecodingOptions& options,
                      const TranscriptionTimings& timings) const = 0;
};

// The standard seeker; stateless, one instance serves every window.
class SegmentSeeker : public SegmentSeeking {
public:
    // The path through a cost matrix: text (token) index and time (frame) index per step.
    struct WarpingPath {
        std::vector<int> textIndices;
        std::vector<int> timeIndices;
    };
    struct CostAndTrace {
        double cost;
        int trace; // 0 diagonal, 1 up, 2 left
    };
    struct DurationConstraints {
        float median;
        float max;
    };

    // The next seek always lies after currentSeek, so a window can never be decoded over and over.
    SeekPointAndSegments findSeekPointAndSegments(const DecodingResult& decodingResult,
                                                  const DecodingOptions& options, int allSegmentsCount,
                                                  int currentSeek, int segmentSize, int sampleRate,
                                                  int timeToken, int specialToken,
                                                  const WhisperTokenizer& tokenizer) const override;

    Result<std::optional<std::vector<TranscriptionSegment>>, Error>
    addWordTimestamps(const std::vector<TranscriptionSegment>& segments, const MLMultiArray& alignmentWeights,
                      const WhisperTokenizer& tokenizer, int seek, int segmentSize,
                      const std::string& prependPunctuations, const std::string& appendPunctuations,
                      float lastSpeechTimestamp, const DecodingOptions& options,
                      const TranscriptionTimings& timings) const override;

    // Dynamic time warping over a [tokens, frames] weight matrix, collecting the largest total weight.
    Result<WarpingPath, Error> dynamicTimeWarping(const MLMultiArray& matrix) const;
    static WarpingPath dynamicTimeWarping(const std::vector<double>& weights, int rows, int columns);
    static CostAndTrace minCostAndTrace(double costDiagonal, double costUp, double costLeft,
                                        double matrixValue);
    // trace is (rows + 1) x (columns + 1), row-major.
    static WarpingPath backtrace(const std::vector<int>& trace, int rows, int columns);

    // Word timings relative to the window start; fewer than two words give none.
    Result<std::vector<WordTiming>, Error> findAlignment(const std::vector<int>& wordTokenIds,
                                                         const MLMultiArray& alignmentWeights,
                                                         const std::vector<float>& tokenLogProbs,
                                                         const WhisperTokenizer& tokenizer) const;
    static DurationConstraints calculateWordDurationConstraints(const std::vector<WordTiming>& alignment);
    static std::vector<WordTiming> truncateLongWordsAtSentenceBoundaries(std::vector<WordTiming> alignment,
                                                                         float maxDuration);
    // Opening marks join the following word, closing marks the preceding one; marks left on their own
    // are dropped. Runs of marks join together (none of them is lost).
    static std::vector<WordTiming> mergePunctuations(const std::vector<WordTiming>& alignment,
                                                     const std::string& prepended,
                                                     const std::string& appended);
    static std::vector<TranscriptionSegment>
    updateSegmentsWithWordTimings(std::vector<TranscriptionSegment> segments,
                                  const std::vector<WordTiming>& mergedAlignment, int seek,
                                  float lastSpeechTimestamp, float constrainedMedianDuration,
                                  float maxDuration, const WhisperTokenizer& tokenizer);
};

} // namespace talvora::murmant
