#include "Murmant/Core/TranscriptionResult.h"

#include "KeldrinCore/Logging.h"

#include <cstdio>

namespace talvora::murmant {

using coding::DecodingError;
using coding::Json;
using coding::OrderedJson;

namespace {

OrderedJson segmentsJson(const std::vector<TranscriptionSegment>& segments) {
    OrderedJson list = OrderedJson::array();
    for (const auto& segment : segments) list.push_back(segment.toJson());
    return list;
}

Result<std::vector<TranscriptionSegment>, Error> decodeSegments(const Json& json) {
    auto it = json.find("segments");
    if (it == json.end()) return fail(DecodingError::keyNotFound("segments"));
    if (!it->is_array()) return fail(DecodingError::typeMismatch("segments", "Array"));
    std::vector<TranscriptionSegment> segments;
    for (const Json& element : *it) {
        auto segment = TranscriptionSegment::fromJson(element);
        if (!segment) return fail(segment.error());
        segments.push_back(std::move(segment).value());
    }
    return segments;
}

Result<TranscriptionTimings, Error> decodeTimings(const Json& json) {
    auto it = json.find("timings");
    if (it == json.end()) return fail(DecodingError::keyNotFound("timings"));
    return TranscriptionTimings::fromJson(*it);
}

} // namespace

TranscriptionResult::TranscriptionResult(std::string text, std::vector<TranscriptionSegment> segments,
                                         std::string language, TranscriptionTimings timings,
                                         std::optional<float> seekTime)
    : text_(std::move(text)), segments_(std::move(segments)), language_(std::move(language)),
      timings_(std::move(timings)), seekTime_(seekTime) {}

std::vector<WordTiming> TranscriptionResult::allWords() const {
    std::vector<WordTiming> words;
    for (const auto& segment : segments()) {
        if (segment.words) words.insert(words.end(), segment.words->begin(), segment.words->end());
    }
    return words;
}

void TranscriptionResult::logSegments() const {
    auto list = segments();
    for (size_t i = 0; i < list.size(); ++i) {
        char times[96];
        std::snprintf(times, sizeof times, "] [%.2f --> %.2f] ", static_cast<double>(list[i].start),
                      static_cast<double>(list[i].end));
        keldrin::Logging::debug("[Segment " + std::to_string(i) + times + list[i].text);
    }
}

void TranscriptionResult::logTimings() const {
    long long totalTokens = 0;
    for (const auto& segment : segments()) totalTokens += static_cast<long long>(segment.tokens.size());
    timings().logReport(totalTokens);
}

OrderedJson TranscriptionResult::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["text"] = text();
    json["segments"] = segmentsJson(segments());
    json["language"] = language();
    json["timings"] = timings().toJson();
    auto seek = seekTime();
    json["seekTime"] = seek ? OrderedJson(coding::jsonFloat(*seek)) : OrderedJson(nullptr);
    return json;
}

Result<TranscriptionResult, Error> TranscriptionResult::fromJson(const Json& json) {
    if (!json.is_object()) return fail(DecodingError::typeMismatch("TranscriptionResult", "Dictionary"));
    std::string text;
    std::vector<TranscriptionSegment> segments;
    std::string language;
    TranscriptionTimings timings;
    std::optional<float> seekTime;
    TALVORA_DECODE(text, coding::required<std::string>(json, "text"));
    TALVORA_DECODE(segments, decodeSegments(json));
    TALVORA_DECODE(language, coding::required<std::string>(json, "language"));
    TALVORA_DECODE(timings, decodeTimings(json));
    if (json.find("seekTime") == json.end()) return fail(DecodingError::keyNotFound("seekTime"));
    TALVORA_DECODE(seekTime, coding::optional<float>(json, "seekTime"));
    return TranscriptionResult(std::move(text), std::move(segments), std::move(language), timings, seekTime);
}

OrderedJson TranscriptionResultStruct::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["text"] = text;
    json["segments"] = segmentsJson(segments);
    json["language"] = language;
    json["timings"] = timings.toJson();
    if (seekTime) json["seekTime"] = coding::jsonFloat(*seekTime);
    return json;
}

Result<TranscriptionResultStruct, Error> TranscriptionResultStruct::fromJson(const Json& json) {
    if (!json.is_object())
        return fail(DecodingError::typeMismatch("TranscriptionResultStruct", "Dictionary"));
    TranscriptionResultStruct result;
    TALVORA_DECODE(result.text, coding::required<std::string>(json, "text"));
    TALVORA_DECODE(result.segments, decodeSegments(json));
    TALVORA_DECODE(result.language, coding::required<std::string>(json, "language"));
    TALVORA_DECODE(result.timings, decodeTimings(json));
    TALVORA_DECODE(result.seekTime, coding::optional<float>(json, "seekTime"));
    return result;
}

} // namespace talvora::murmant
