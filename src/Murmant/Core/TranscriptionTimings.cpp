#include "Murmant/Core/TranscriptionTimings.h"

#include "KeldrinCore/Logging.h"

#include "foundation/Date.h"

#include <array>
#include <cstdio>
#include <utility>

namespace talvora::murmant {

namespace {

using Field = double TranscriptionTimings::*;

const std::array<std::pair<const char*, Field>, 33>& fields() {
    static const std::array<std::pair<const char*, Field>, 33> table = {{
        {"pipelineStart", &TranscriptionTimings::pipelineStart},
        {"firstTokenTime", &TranscriptionTimings::firstTokenTime},
        {"inputAudioSeconds", &TranscriptionTimings::inputAudioSeconds},
        {"modelLoading", &TranscriptionTimings::modelLoading},
        {"prewarmLoadTime", &TranscriptionTimings::prewarmLoadTime},
        {"encoderLoadTime", &TranscriptionTimings::encoderLoadTime},
        {"decoderLoadTime", &TranscriptionTimings::decoderLoadTime},
        {"encoderSpecializationTime", &TranscriptionTimings::encoderSpecializationTime},
        {"decoderSpecializationTime", &TranscriptionTimings::decoderSpecializationTime},
        {"tokenizerLoadTime", &TranscriptionTimings::tokenizerLoadTime},
        {"audioLoading", &TranscriptionTimings::audioLoading},
        {"audioProcessing", &TranscriptionTimings::audioProcessing},
        {"logmels", &TranscriptionTimings::logmels},
        {"encoding", &TranscriptionTimings::encoding},
        {"decodingInit", &TranscriptionTimings::decodingInit},
        {"decodingLoop", &TranscriptionTimings::decodingLoop},
        {"decodingPredictions", &TranscriptionTimings::decodingPredictions},
        {"decodingFiltering", &TranscriptionTimings::decodingFiltering},
        {"decodingSampling", &TranscriptionTimings::decodingSampling},
        {"decodingFallback", &TranscriptionTimings::decodingFallback},
        {"decodingWindowing", &TranscriptionTimings::decodingWindowing},
        {"decodingKvCaching", &TranscriptionTimings::decodingKvCaching},
        {"decodingWordTimestamps", &TranscriptionTimings::decodingWordTimestamps},
        {"decodingNonPrediction", &TranscriptionTimings::decodingNonPrediction},
        {"totalAudioProcessingRuns", &TranscriptionTimings::totalAudioProcessingRuns},
        {"totalLogmelRuns", &TranscriptionTimings::totalLogmelRuns},
        {"totalEncodingRuns", &TranscriptionTimings::totalEncodingRuns},
        {"totalDecodingLoops", &TranscriptionTimings::totalDecodingLoops},
        {"totalKVUpdateRuns", &TranscriptionTimings::totalKVUpdateRuns},
        {"totalTimestampAlignmentRuns", &TranscriptionTimings::totalTimestampAlignmentRuns},
        {"totalDecodingFallbacks", &TranscriptionTimings::totalDecodingFallbacks},
        {"totalDecodingWindows", &TranscriptionTimings::totalDecodingWindows},
        {"fullPipeline", &TranscriptionTimings::fullPipeline},
    }};
    return table;
}

std::string fixed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

std::string TranscriptionTimings::report(long long totalTokens) const {
    const double full = std::max(decodingLoop, fullPipeline) * 1000;
    auto cell = [&](double duration, double runs) {
        return keldrin::Logging::formatTimeWithPercentage(duration, runs, full);
    };
    const double realTime = fullPipeline / inputAudioSeconds;
    std::string lines[] = {
        "---- Transcription Timings ----",
        "Audio Load:          " + cell(audioLoading, 1),
        "Audio Processing:    " + cell(audioProcessing, totalAudioProcessingRuns),
        "Mels:                " + cell(logmels, totalLogmelRuns),
        "Encoding:            " + cell(encoding, totalEncodingRuns),
        "Matrices Init:       " + cell(decodingInit, 1),
        "Decoding:            " + cell(decodingPredictions, totalDecodingLoops),
        "Non-inference:       " + cell(decodingNonPrediction, totalDecodingLoops),
        "- Logit Filtering:   " + cell(decodingFiltering, totalDecodingLoops),
        "- Sampling:          " + cell(decodingSampling, totalDecodingLoops),
        "- Kv Caching:        " + cell(decodingKvCaching, totalKVUpdateRuns),
        "- Word Timestamps:   " + cell(decodingWordTimestamps, totalTimestampAlignmentRuns),
        "- Windowing:         " + cell(decodingWindowing - decodingWordTimestamps, totalDecodingWindows),
        "Fallbacks:           " + cell(decodingFallback, totalDecodingFallbacks),
        "Decoding Full Loop:  " + cell(decodingLoop, totalDecodingLoops),
        "-------------------------------",
        "Model Load Time:               " + fixed("%.2f", modelLoading) + " seconds",
        "- Prewarm:                     " + fixed("%.2f", prewarmLoadTime) + " seconds",
        "- Encoder:                     " + fixed("%.2f", encoderLoadTime) + " seconds",
        "- Decoder:                     " + fixed("%.2f", decoderLoadTime) + " seconds",
        "- Tokenizer:                   " + fixed("%.2f", tokenizerLoadTime) + " seconds",
        "Inference Duration (Global):   " + fixed("%.2f", fullPipeline) + " seconds",
        "- Decoding Loop (Avg/window):  " + fixed("%.2f", decodingLoop / totalAudioProcessingRuns) +
            " seconds",
        "- Audio Windows:               " + fixed("%.2f", totalAudioProcessingRuns),
        "Time to first token:           " + fixed("%.2f", firstTokenTime - pipelineStart) + " seconds",
        "Total Tokens:                  " + std::to_string(totalTokens),
        "Tokens per Second:             " + fixed("%.2f", totalDecodingLoops / fullPipeline) + " tok/s",
        "Real Time Factor:              " + fixed("%.3f", realTime),
        "Speed Factor:                  " + fixed("%.3f", 1.0 / realTime),
        "Fallbacks:                     " + keldrin::logText(totalDecodingFallbacks),
    };
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += "\n";
        text += line;
    }
    return text;
}

void TranscriptionTimings::logReport(long long totalTokens) const {
    if (!keldrin::Logging::loggingEnabled(keldrin::Logging::LogLevel::info)) return;
    keldrin::Logging::info(report(totalTokens));
}

coding::OrderedJson TranscriptionTimings::toJson() const {
    coding::OrderedJson json = coding::OrderedJson::object();
    for (const auto& [key, field] : fields()) json[key] = this->*field;
    return json;
}

Result<TranscriptionTimings, Error> TranscriptionTimings::fromJson(const coding::Json& json) {
    if (!json.is_object()) return fail(coding::DecodingError::typeMismatch("timings", "Dictionary"));
    TranscriptionTimings timings;
    for (const auto& [key, field] : fields())
        TALVORA_DECODE(timings.*field, coding::required<double>(json, key));
    return timings;
}

double TranscriptionTimings::currentAbsoluteTime() {
    // The absolute reference date lies 978,307,200 seconds after the Unix epoch.
    return Date::now().secondsSince1970 - 978307200.0;
}

} // namespace talvora::murmant
