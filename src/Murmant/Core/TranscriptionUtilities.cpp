#include "Murmant/Core/TranscriptionUtilities.h"

#include "Murmant/Core/Constants.h"
#include "Murmant/Utilities/MurmantHelpers.h"

#include <algorithm>
#include <cstdio>

namespace talvora::murmant {

std::shared_ptr<TranscriptionResult> TranscriptionUtilities::mergeTranscriptionResults(
    const std::vector<std::shared_ptr<TranscriptionResult>>& results,
    const std::optional<std::vector<WordTiming>>& confirmedWords) {
    std::string text;
    if (confirmedWords) {
        for (const WordTiming& word : *confirmedWords) text += word.word;
    } else {
        for (size_t i = 0; i < results.size(); ++i) {
            if (i) text += " ";
            if (results[i]) text += results[i]->text();
        }
    }

    std::vector<TranscriptionSegment> segments;
    std::optional<std::string> language;
    std::vector<TranscriptionTimings> timings;
    for (const auto& result : results) {
        if (!result) continue;
        if (!language) language = result->language();
        for (TranscriptionSegment segment : result->segments()) {
            segment.id = static_cast<int>(segments.size());
            segments.push_back(std::move(segment));
        }
        timings.push_back(result->timings());
    }

    TranscriptionTimings merged;
    auto reduce = [&](double TranscriptionTimings::*field, auto combine) {
        if (timings.empty()) {
            merged.*field = 0;
            return;
        }
        double value = timings.front().*field;
        for (size_t i = 1; i < timings.size(); ++i) value = combine(value, timings[i].*field);
        merged.*field = value;
    };
    const auto smallest = [](double a, double b) { return std::min(a, b); };
    const auto largest = [](double a, double b) { return std::max(a, b); };
    const auto sum = [](double a, double b) { return a + b; };
    reduce(&TranscriptionTimings::pipelineStart, smallest);
    reduce(&TranscriptionTimings::firstTokenTime, smallest);
    reduce(&TranscriptionTimings::inputAudioSeconds, sum);
    for (auto field : {&TranscriptionTimings::modelLoading, &TranscriptionTimings::prewarmLoadTime,
                       &TranscriptionTimings::encoderLoadTime, &TranscriptionTimings::decoderLoadTime,
                       &TranscriptionTimings::tokenizerLoadTime})
        reduce(field, largest);
    merged.encoderSpecializationTime = 0;
    merged.decoderSpecializationTime = 0;
    for (auto field : {&TranscriptionTimings::audioLoading,
                       &TranscriptionTimings::audioProcessing,
                       &TranscriptionTimings::logmels,
                       &TranscriptionTimings::encoding,
                       &TranscriptionTimings::decodingInit,
                       &TranscriptionTimings::decodingLoop,
                       &TranscriptionTimings::decodingPredictions,
                       &TranscriptionTimings::decodingFiltering,
                       &TranscriptionTimings::decodingSampling,
                       &TranscriptionTimings::decodingFallback,
                       &TranscriptionTimings::decodingWindowing,
                       &TranscriptionTimings::decodingKvCaching,
                       &TranscriptionTimings::decodingWordTimestamps,
                       &TranscriptionTimings::decodingNonPrediction,
                       &TranscriptionTimings::totalAudioProcessingRuns,
                       &TranscriptionTimings::totalLogmelRuns,
                       &TranscriptionTimings::totalEncodingRuns,
                       &TranscriptionTimings::totalDecodingLoops,
                       &TranscriptionTimings::totalKVUpdateRuns,
                       &TranscriptionTimings::totalTimestampAlignmentRuns,
                       &TranscriptionTimings::totalDecodingFallbacks,
                       &TranscriptionTimings::totalDecodingWindows})
        reduce(field, sum);
    if (timings.empty()) {
        merged.fullPipeline = 0;
    } else {
        double total = 0, latestEnd = timings.front().pipelineStart + timings.front().fullPipeline;
        for (const auto& t : timings) {
            total += t.fullPipeline;
            latestEnd = std::max(latestEnd, t.pipelineStart + t.fullPipeline);
        }
        merged.fullPipeline = std::min(total, latestEnd - merged.pipelineStart);
    }
    return std::make_shared<TranscriptionResult>(
        text, std::move(segments), language.value_or(Constants::defaultLanguageCode), merged, std::nullopt);
}

TranscriptionSegment TranscriptionUtilities::updateSegmentTimings(const TranscriptionSegment& segment,
                                                                  float seekTime) {
    return segment.offsetBy(seekTime);
}

std::vector<std::string>
TranscriptionUtilities::formatSegments(const std::vector<TranscriptionSegment>& segments,
                                       bool withTimestamps) {
    std::vector<std::string> lines;
    for (const auto& segment : segments) {
        if (!withTimestamps) {
            lines.push_back(segment.text);
            continue;
        }
        char times[96];
        std::snprintf(times, sizeof times, "[%.2f --> %.2f] ", static_cast<double>(segment.start),
                      static_cast<double>(segment.end));
        lines.push_back(times + segment.text);
    }
    return lines;
}

std::vector<WordTiming>
TranscriptionUtilities::findLongestCommonPrefix(const std::vector<WordTiming>& first,
                                                const std::vector<WordTiming>& second) {
    std::vector<WordTiming> prefix;
    for (size_t i = 0; i < first.size() && i < second.size(); ++i) {
        if (normalized(first[i].word) != normalized(second[i].word)) break;
        prefix.push_back(second[i]);
    }
    return prefix;
}

std::vector<WordTiming>
TranscriptionUtilities::findLongestDifferentSuffix(const std::vector<WordTiming>& first,
                                                   const std::vector<WordTiming>& second) {
    const size_t common = findLongestCommonPrefix(first, second).size();
    return std::vector<WordTiming>(second.begin() + static_cast<std::ptrdiff_t>(common), second.end());
}

} // namespace talvora::murmant
