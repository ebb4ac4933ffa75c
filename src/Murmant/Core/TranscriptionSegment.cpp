#include "Murmant/Core/TranscriptionSegment.h"

#include <charconv>

namespace talvora::murmant {

using coding::DecodingError;
using coding::Json;
using coding::OrderedJson;

OrderedJson WordTiming::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["word"] = word;
    json["tokens"] = tokens;
    json["start"] = coding::jsonFloat(start);
    json["end"] = coding::jsonFloat(end);
    json["probability"] = coding::jsonFloat(probability);
    return json;
}

Result<WordTiming, Error> WordTiming::fromJson(const Json& json) {
    if (!json.is_object()) return fail(DecodingError::typeMismatch("WordTiming", "Dictionary"));
    WordTiming word;
    TALVORA_DECODE(word.word, coding::required<std::string>(json, "word"));
    TALVORA_DECODE(word.tokens, coding::requiredArray<int>(json, "tokens"));
    TALVORA_DECODE(word.start, coding::required<float>(json, "start"));
    TALVORA_DECODE(word.end, coding::required<float>(json, "end"));
    TALVORA_DECODE(word.probability, coding::required<float>(json, "probability"));
    return word;
}

TranscriptionSegment TranscriptionSegment::offsetBy(float seconds) const {
    TranscriptionSegment moved = *this;
    moved.seek = seek + static_cast<int>(seconds * 16000.0f);
    moved.start = start + seconds;
    moved.end = end + seconds;
    if (moved.words) {
        for (auto& word : *moved.words) {
            word.start += seconds;
            word.end += seconds;
        }
    }
    return moved;
}

OrderedJson TranscriptionSegment::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = id;
    json["seek"] = seek;
    json["start"] = coding::jsonFloat(start);
    json["end"] = coding::jsonFloat(end);
    json["text"] = text;
    json["tokens"] = tokens;
    OrderedJson logProbs = OrderedJson::array();
    for (const auto& entry : tokenLogProbs) {
        OrderedJson map = OrderedJson::object();
        for (const auto& [token, logProb] : entry) map[std::to_string(token)] = coding::jsonFloat(logProb);
        logProbs.push_back(std::move(map));
    }
    json["tokenLogProbs"] = std::move(logProbs);
    json["temperature"] = coding::jsonFloat(temperature);
    json["avgLogprob"] = coding::jsonFloat(avgLogprob);
    json["compressionRatio"] = coding::jsonFloat(compressionRatio);
    json["noSpeechProb"] = coding::jsonFloat(noSpeechProb);
    if (words) {
        OrderedJson list = OrderedJson::array();
        for (const auto& word : *words) list.push_back(word.toJson());
        json["words"] = std::move(list);
    }
    return json;
}

Result<TranscriptionSegment, Error> TranscriptionSegment::fromJson(const Json& json) {
    if (!json.is_object()) return fail(DecodingError::typeMismatch("TranscriptionSegment", "Dictionary"));
    TranscriptionSegment segment;
    TALVORA_DECODE(segment.id, coding::required<int>(json, "id"));
    TALVORA_DECODE(segment.seek, coding::required<int>(json, "seek"));
    TALVORA_DECODE(segment.start, coding::required<float>(json, "start"));
    TALVORA_DECODE(segment.end, coding::required<float>(json, "end"));
    TALVORA_DECODE(segment.text, coding::required<std::string>(json, "text"));
    TALVORA_DECODE(segment.tokens, coding::requiredArray<int>(json, "tokens"));
    auto logProbs = json.find("tokenLogProbs");
    if (logProbs == json.end()) return fail(DecodingError::keyNotFound("tokenLogProbs"));
    if (!logProbs->is_array()) return fail(DecodingError::typeMismatch("tokenLogProbs", "Array"));
    for (const Json& entry : *logProbs) {
        if (!entry.is_object()) return fail(DecodingError::typeMismatch("tokenLogProbs", "Dictionary"));
        std::map<int, float> map;
        for (auto it = entry.begin(); it != entry.end(); ++it) {
            const std::string& key = it.key();
            int token = 0;
            auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), token);
            if (ec != std::errc() || end != key.data() + key.size()) {
                return fail(
                    DecodingError::dataCorrupted("Invalid token id key \"" + key + "\" in tokenLogProbs."));
            }
            float value = 0;
            TALVORA_DECODE(value, coding::decodeValue<float>(it.value(), key));
            map[token] = value;
        }
        segment.tokenLogProbs.push_back(std::move(map));
    }
    TALVORA_DECODE(segment.temperature, coding::required<float>(json, "temperature"));
    TALVORA_DECODE(segment.avgLogprob, coding::required<float>(json, "avgLogprob"));
    TALVORA_DECODE(segment.compressionRatio, coding::required<float>(json, "compressionRatio"));
    TALVORA_DECODE(segment.noSpeechProb, coding::required<float>(json, "noSpeechProb"));
    auto words = json.find("words");
    if (words != json.end() && !words->is_null()) {
        if (!words->is_array()) return fail(DecodingError::typeMismatch("words", "Array"));
        std::vector<WordTiming> list;
        for (const Json& element : *words) {
            auto word = WordTiming::fromJson(element);
            if (!word) return fail(word.error());
            list.push_back(std::move(word).value());
        }
        segment.words = std::move(list);
    }
    return segment;
}

} // namespace talvora::murmant
