#include "Murmant/Core/Audio/VoiceActivityDetector.h"

#include <algorithm>

namespace talvora::murmant {

VoiceActivityDetector::VoiceActivityDetector(int sampleRate, int frameLengthSamples, int frameOverlapSamples)
    : sampleRate_(sampleRate), frameLengthSamples_(std::max(frameLengthSamples, 1)),
      frameOverlapSamples_(std::max(frameOverlapSamples, 0)) {}

Result<std::vector<bool>, Error>
VoiceActivityDetector::voiceActivityAsync(const std::vector<float>& samples) const {
    return voiceActivity(samples);
}

std::vector<std::pair<int, int>>
VoiceActivityDetector::calculateActiveChunks(const std::vector<float>& samples) const {
    const std::vector<bool> activity = voiceActivity(samples);
    std::vector<std::pair<int, int>> chunks;
    const long long count = static_cast<long long>(samples.size());
    bool previous = false;
    for (size_t i = 0; i < activity.size(); ++i) {
        if (activity[i]) {
            const long long start = static_cast<long long>(i) * frameLengthSamples_;
            const int end = static_cast<int>(std::min(start + frameLengthSamples_, count));
            if (!previous || chunks.empty()) {
                chunks.emplace_back(static_cast<int>(start), end);
            } else {
                chunks.back().second = end;
            }
        }
        previous = activity[i];
    }
    return chunks;
}

int VoiceActivityDetector::voiceActivityIndexToAudioSampleIndex(int index) const {
    return index * frameLengthSamples_;
}

float VoiceActivityDetector::voiceActivityIndexToSeconds(int index) const {
    return static_cast<float>(voiceActivityIndexToAudioSampleIndex(index)) / static_cast<float>(sampleRate_);
}

std::optional<IndexRange>
VoiceActivityDetector::findLongestSilence(const std::vector<bool>& vadResult) const {
    std::optional<IndexRange> best;
    size_t i = 0;
    while (i < vadResult.size()) {
        if (vadResult[i]) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < vadResult.size() && !vadResult[i]) ++i;
        const int length = static_cast<int>(i - start);
        if (!best || length > best->endIndex - best->startIndex)
            best = IndexRange{static_cast<int>(start), static_cast<int>(i)};
    }
    return best;
}

std::vector<float>
VoiceActivityDetector::voiceActivityClipTimestamps(const std::vector<float>& samples) const {
    std::vector<float> timestamps;
    for (const auto& [startTime, endTime] : calculateSeekTimestamps(samples)) {
        timestamps.push_back(startTime);
        timestamps.push_back(endTime);
    }
    return timestamps;
}

std::vector<std::pair<int, int>>
VoiceActivityDetector::calculateNonSilentSeekClips(const std::vector<float>& samples) const {
    return calculateActiveChunks(samples);
}

std::vector<std::pair<float, float>>
VoiceActivityDetector::calculateSeekTimestamps(const std::vector<float>& samples) const {
    std::vector<std::pair<float, float>> timestamps;
    const float rate = static_cast<float>(sampleRate_);
    for (const auto& [start, end] : calculateActiveChunks(samples))
        timestamps.emplace_back(static_cast<float>(start) / rate, static_cast<float>(end) / rate);
    return timestamps;
}

} // namespace talvora::murmant
