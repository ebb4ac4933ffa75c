#pragma once

#include "Murmant/Core/TranscriptionTimings.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora::murmant {

// What the decoder reports after each step of a window.
struct TranscriptionProgress {
    TranscriptionTimings timings;
    std::string text;
    std::vector<int> tokens;
    std::optional<float> temperature;
    std::optional<float> avgLogprob;
    std::optional<float> compressionRatio;
    int windowId = 0;
};

// Answers false to stop the current window (ignored while the prompt is forced), true or nothing to go
// on. May be called from any thread.
using TranscriptionCallback = std::function<std::optional<bool>(const TranscriptionProgress&)>;

enum class TranscriptionState { convertingAudio, transcribing, finished };
std::string description(TranscriptionState state);

} // namespace talvora::murmant
