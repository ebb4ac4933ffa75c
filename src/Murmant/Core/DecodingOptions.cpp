#include "Murmant/Core/DecodingOptions.h"

#include "foundation/Json.h"
#include "foundation/JsonReader.h"

#include <cmath>
#include <limits>

namespace talvora::murmant {

using coding::DecodingError;
using coding::Json;
using coding::OrderedJson;

std::string description(DecodingTask task) {
    return task == DecodingTask::translate ? "translate" : "transcribe";
}

std::string rawValue(ChunkingStrategy strategy) { return strategy == ChunkingStrategy::vad ? "vad" : "none"; }

std::optional<ChunkingStrategy> chunkingStrategyFromRawValue(std::string_view rawValue) {
    if (rawValue == "none") return ChunkingStrategy::none;
    if (rawValue == "vad") return ChunkingStrategy::vad;
    return std::nullopt;
}

DecodingOptions DecodingOptions::make(const Parameters& p) {
    DecodingOptions o;
    o.verbose = p.verbose;
    o.task = p.task;
    o.language = p.language;
    o.temperature = p.temperature;
    o.temperatureIncrementOnFallback = p.temperatureIncrementOnFallback;
    o.temperatureFallbackCount = p.temperatureFallbackCount;
    o.sampleLength = p.sampleLength;
    o.topK = p.topK;
    o.usePrefillPrompt = p.usePrefillPrompt;
    o.detectLanguage = p.detectLanguage.value_or(!p.usePrefillPrompt);
    o.skipSpecialTokens = p.skipSpecialTokens;
    o.withoutTimestamps = p.withoutTimestamps;
    o.wordTimestamps = p.wordTimestamps;
    o.maxInitialTimestamp = p.maxInitialTimestamp;
    o.maxWindowSeek = p.maxWindowSeek;
    o.clipTimestamps = p.clipTimestamps;
    o.windowClipTime = p.windowClipTime;
    o.promptTokens = p.promptTokens;
    o.prefixTokens = p.prefixTokens;
    o.suppressBlank = p.suppressBlank;
    o.suppressTokens = p.suppressTokens.value_or(std::vector<int>{});
    o.compressionRatioThreshold = p.compressionRatioThreshold;
    o.logProbThreshold = p.logProbThreshold;
    o.firstTokenLogProbThreshold = p.firstTokenLogProbThreshold;
    o.noSpeechThreshold = p.noSpeechThreshold;
    o.concurrentWorkerCount = p.concurrentWorkerCount.value_or(16);
    o.chunkingStrategy = p.chunkingStrategy;
    return o;
}

std::vector<std::pair<int, int>> DecodingOptions::prepareSeekClips(int contentFrames) const {
    std::vector<int> points;
    for (float seconds : clipTimestamps) {
        const float product = seconds * 16000.0f;
        if (std::isnan(product)) {
            points.push_back(0);
        } else if (product >= static_cast<float>(std::numeric_limits<int>::max())) {
            points.push_back(std::numeric_limits<int>::max());
        } else if (product <= static_cast<float>(std::numeric_limits<int>::min())) {
            points.push_back(std::numeric_limits<int>::min());
        } else {
            points.push_back(static_cast<int>(std::lround(product)));
        }
    }
    if (points.empty()) points.push_back(0);
    if (points.size() % 2 == 1) points.push_back(contentFrames);
    std::vector<std::pair<int, int>> clips;
    for (size_t i = 0; i + 1 < points.size(); i += 2) clips.emplace_back(points[i], points[i + 1]);
    return clips;
}

OrderedJson encodeDecodingTask(DecodingTask task) {
    OrderedJson json = OrderedJson::object();
    json[description(task)] = OrderedJson::object();
    return json;
}

Result<DecodingTask, Error> decodeDecodingTask(const Json& json) {
    if (!json.is_object()) return fail(DecodingError::typeMismatch("task", "Dictionary"));
    if (json.size() != 1) {
        return fail(Error(DecodingError::kDomain, DecodingError::TypeMismatch,
                          "Invalid number of keys found, expected one."));
    }
    const std::string& key = json.begin().key();
    if (!json.begin().value().is_object()) return fail(DecodingError::typeMismatch(key, "Dictionary"));
    if (key == "transcribe") return DecodingTask::transcribe;
    if (key == "translate") return DecodingTask::translate;
    return fail(DecodingError::dataCorrupted("Cannot initialize DecodingTask from invalid key " + key));
}

namespace {

OrderedJson floats(const std::vector<float>& values) {
    OrderedJson array = OrderedJson::array();
    for (float v : values) array.push_back(coding::jsonFloat(v));
    return array;
}

} // namespace

OrderedJson DecodingOptions::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["verbose"] = verbose;
    json["task"] = encodeDecodingTask(task);
    if (language) json["language"] = *language;
    json["temperature"] = coding::jsonFloat(temperature);
    json["temperatureIncrementOnFallback"] = coding::jsonFloat(temperatureIncrementOnFallback);
    json["temperatureFallbackCount"] = temperatureFallbackCount;
    json["sampleLength"] = sampleLength;
    json["topK"] = topK;
    json["usePrefillPrompt"] = usePrefillPrompt;
    json["detectLanguage"] = detectLanguage;
    json["skipSpecialTokens"] = skipSpecialTokens;
    json["withoutTimestamps"] = withoutTimestamps;
    json["wordTimestamps"] = wordTimestamps;
    if (maxInitialTimestamp) json["maxInitialTimestamp"] = coding::jsonFloat(*maxInitialTimestamp);
    if (maxWindowSeek) json["maxWindowSeek"] = *maxWindowSeek;
    json["clipTimestamps"] = floats(clipTimestamps);
    json["windowClipTime"] = coding::jsonFloat(windowClipTime);
    if (promptTokens) json["promptTokens"] = *promptTokens;
    if (prefixTokens) json["prefixTokens"] = *prefixTokens;
    json["suppressBlank"] = suppressBlank;
    json["suppressTokens"] = suppressTokens;
    if (compressionRatioThreshold)
        json["compressionRatioThreshold"] = coding::jsonFloat(*compressionRatioThreshold);
    if (logProbThreshold) json["logProbThreshold"] = coding::jsonFloat(*logProbThreshold);
    if (firstTokenLogProbThreshold)
        json["firstTokenLogProbThreshold"] = coding::jsonFloat(*firstTokenLogProbThreshold);
    if (noSpeechThreshold) json["noSpeechThreshold"] = coding::jsonFloat(*noSpeechThreshold);
    json["concurrentWorkerCount"] = concurrentWorkerCount;
    if (chunkingStrategy) json["chunkingStrategy"] = rawValue(*chunkingStrategy);
    return json;
}

std::string DecodingOptions::encoded() const { return toJson().dump(); }

Result<DecodingOptions, Error> DecodingOptions::fromJson(const Json& json) {
    if (!json.is_object()) return fail(DecodingError::typeMismatch("DecodingOptions", "Dictionary"));
    DecodingOptions o;
    TALVORA_DECODE(o.verbose, coding::required<bool>(json, "verbose"));
    auto task = json.find("task");
    if (task == json.end()) return fail(DecodingError::keyNotFound("task"));
    TALVORA_DECODE(o.task, decodeDecodingTask(*task));
    TALVORA_DECODE(o.language, coding::optional<std::string>(json, "language"));
    TALVORA_DECODE(o.temperature, coding::required<float>(json, "temperature"));
    TALVORA_DECODE(o.temperatureIncrementOnFallback,
                   coding::required<float>(json, "temperatureIncrementOnFallback"));
    TALVORA_DECODE(o.temperatureFallbackCount, coding::required<int>(json, "temperatureFallbackCount"));
    TALVORA_DECODE(o.sampleLength, coding::required<int>(json, "sampleLength"));
    TALVORA_DECODE(o.topK, coding::required<int>(json, "topK"));
    TALVORA_DECODE(o.usePrefillPrompt, coding::required<bool>(json, "usePrefillPrompt"));
    TALVORA_DECODE(o.detectLanguage, coding::required<bool>(json, "detectLanguage"));
    TALVORA_DECODE(o.skipSpecialTokens, coding::required<bool>(json, "skipSpecialTokens"));
    TALVORA_DECODE(o.withoutTimestamps, coding::required<bool>(json, "withoutTimestamps"));
    TALVORA_DECODE(o.wordTimestamps, coding::required<bool>(json, "wordTimestamps"));
    TALVORA_DECODE(o.maxInitialTimestamp, coding::optional<float>(json, "maxInitialTimestamp"));
    TALVORA_DECODE(o.maxWindowSeek, coding::optional<int>(json, "maxWindowSeek"));
    TALVORA_DECODE(o.clipTimestamps, coding::requiredArray<float>(json, "clipTimestamps"));
    TALVORA_DECODE(o.windowClipTime, coding::required<float>(json, "windowClipTime"));
    TALVORA_DECODE(o.promptTokens, coding::optionalArray<int>(json, "promptTokens"));
    TALVORA_DECODE(o.prefixTokens, coding::optionalArray<int>(json, "prefixTokens"));
    TALVORA_DECODE(o.suppressBlank, coding::required<bool>(json, "suppressBlank"));
    TALVORA_DECODE(o.suppressTokens, coding::requiredArray<int>(json, "suppressTokens"));
    TALVORA_DECODE(o.compressionRatioThreshold, coding::optional<float>(json, "compressionRatioThreshold"));
    TALVORA_DECODE(o.logProbThreshold, coding::optional<float>(json, "logProbThreshold"));
    TALVORA_DECODE(o.firstTokenLogProbThreshold, coding::optional<float>(json, "firstTokenLogProbThreshold"));
    TALVORA_DECODE(o.noSpeechThreshold, coding::optional<float>(json, "noSpeechThreshold"));
    TALVORA_DECODE(o.concurrentWorkerCount, coding::required<int>(json, "concurrentWorkerCount"));
    std::optional<std::string> strategy;
    TALVORA_DECODE(strategy, coding::optional<std::string>(json, "chunkingStrategy"));
    if (strategy) {
        o.chunkingStrategy = chunkingStrategyFromRawValue(*strategy);
        if (!o.chunkingStrategy) {
            return fail(DecodingError::dataCorrupted(
                "Cannot initialize ChunkingStrategy from invalid String value " + *strategy));
        }
    }
    return o;
}

Result<DecodingOptions, Error> DecodingOptions::decode(std::string_view text) {
    // A dozen options; a text of countless tiny values would take 20 to 40 times its length once read.
    auto json = talvora::json::parse(text, {.maxMemory = 8u << 20});
    if (!json) return fail(DecodingError::dataCorrupted("The given data was not valid JSON."));
    return fromJson(*json);
}

} // namespace talvora::murmant
