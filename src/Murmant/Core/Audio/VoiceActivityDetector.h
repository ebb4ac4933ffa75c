#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <optional>
#include <utility>
#include <vector>

namespace talvora::murmant {

// A run of frames or samples: [startIndex, endIndex).
struct IndexRange {
    int startIndex = 0;
    int endIndex = 0;
    bool operator==(const IndexRange&) const = default;
};

// Base of the frame-based voice-activity detectors. Frame i starts at sample i × frameLengthSamples;
// a subclass decides per frame whether it holds voice. Immutable: one instance may serve several threads.
class VoiceActivityDetector {
public:
    // A frame length below 1 is taken as 1 (frames must advance).
    VoiceActivityDetector(int sampleRate, int frameLengthSamples, int frameOverlapSamples);
    virtual ~VoiceActivityDetector() = default;

    int sampleRate() const { return sampleRate_; }
    int frameLengthSamples() const { return frameLengthSamples_; }
    int frameOverlapSamples() const { return frameOverlapSamples_; }

    // One decision per frame, in order: true for voice.
    virtual std::vector<bool> voiceActivity(const std::vector<float>& samples) const = 0;
    virtual Result<std::vector<bool>, Error> voiceActivityAsync(const std::vector<float>& samples) const;

    // The voiced stretches as sample ranges; the last one ends at the signal's end at most.
    virtual std::vector<std::pair<int, int>> calculateActiveChunks(const std::vector<float>& samples) const;
    virtual int voiceActivityIndexToAudioSampleIndex(int index) const;
    virtual float voiceActivityIndexToSeconds(int index) const;
    // The longest run of silent frames (the earliest among equals), end exclusive; nothing without one.
    virtual std::optional<IndexRange> findLongestSilence(const std::vector<bool>& vadResult) const;

    // Clip timestamps (seconds, start/end pairs) of the voiced stretches, ready for DecodingOptions.
    virtual std::vector<float> voiceActivityClipTimestamps(const std::vector<float>& samples) const;
    // The voiced stretches as (start, end) sample pairs.
    virtual std::vector<std::pair<int, int>>
    calculateNonSilentSeekClips(const std::vector<float>& samples) const;
    // The voiced stretches as (start, end) seconds.
    virtual std::vector<std::pair<float, float>>
    calculateSeekTimestamps(const std::vector<float>& samples) const;

private:
    int sampleRate_;
    int frameLengthSamples_;
    int frameOverlapSamples_;
};

} // namespace talvora::murmant
