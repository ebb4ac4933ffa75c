#pragma once

#include "Murmant/Core/TranscriptionResult.h"
#include "Murmant/Core/TranscriptionSegment.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora::murmant {

// Stitching results of audio transcribed in pieces.
struct TranscriptionUtilities {
    // One result of several (null entries are absent): the confirmed words' texts joined, or else every
    // entry's text joined by one space (an absent entry counts as empty); the present results' segments in
    // order, numbered 0, 1, 2, ... over the merged list; the first present result's language ("en" without
    // one); timings reduced per field (earliest starts, longest load times, summed stage times and counts,
    // the overall span for the full pipeline). No seek time.
    static std::shared_ptr<TranscriptionResult>
    mergeTranscriptionResults(const std::vector<std::shared_ptr<TranscriptionResult>>& results,
                              const std::optional<std::vector<WordTiming>>& confirmedWords = std::nullopt);
    // The segment moved `seekTime` seconds later (its seek by that many samples, truncated).
    static TranscriptionSegment updateSegmentTimings(const TranscriptionSegment& segment, float seekTime);
    // "[start --> end] text" (times with two decimals), or the text alone.
    static std::vector<std::string> formatSegments(const std::vector<TranscriptionSegment>& segments,
                                                   bool withTimestamps = true);
    // The leading words of `second` that match `first` word for word once normalised (lower case, "-" as a
    // space, punctuation dropped, spaces collapsed and trimmed).
    static std::vector<WordTiming> findLongestCommonPrefix(const std::vector<WordTiming>& first,
                                                           const std::vector<WordTiming>& second);
    // `second` after that common prefix.
    static std::vector<WordTiming> findLongestDifferentSuffix(const std::vector<WordTiming>& first,
                                                              const std::vector<WordTiming>& second);
};

} // namespace talvora::murmant
