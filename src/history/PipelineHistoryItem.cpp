#include "history/PipelineHistoryItem.h"

#include "history/LocalCalendar.h"

#include <cmath>
#include <cstdint>

namespace talvora {

namespace {

// The platform coder writes dates as seconds since its reference date, 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateSince1970 = 978'307'200.0;

OrderedJson encodeTimestamp(Date date) {
    double seconds = date.secondsSince1970 - kReferenceDateSince1970;
    if (std::isfinite(seconds) && std::trunc(seconds) == seconds && std::fabs(seconds) < 9.0e15)
        return static_cast<std::int64_t>(seconds);
    return seconds;
}

std::optional<Date> decodeTimestamp(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    double seconds = value.get<double>();
    if (!std::isfinite(seconds)) return std::nullopt;
    return Date{seconds + kReferenceDateSince1970};
}

// A required text: present and a string.
bool readRequired(const Json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// An optional text: missing or null is absent; any other type fails the record.
bool readOptional(const Json& object, const char* key, std::optional<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        out.reset();
        return true;
    }
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

void writeOptional(OrderedJson& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}

} // namespace

std::string_view rawValue(PipelineHistoryItemIntent intent) {
    switch (intent) {
    case PipelineHistoryItemIntent::dictation: return "dictation";
    case PipelineHistoryItemIntent::commandAutomatic: return "command:automatic";
    case PipelineHistoryItemIntent::commandManual: return "command:manual";
    }
    return "dictation";
}

std::optional<PipelineHistoryItemIntent> pipelineHistoryItemIntent(std::string_view raw) {
    for (auto intent : {PipelineHistoryItemIntent::dictation, PipelineHistoryItemIntent::commandAutomatic,
                        PipelineHistoryItemIntent::commandManual}) {
        if (rawValue(intent) == raw) return intent;
    }
    return std::nullopt;
}

OrderedJson PipelineHistoryItem::toJson() const {
    OrderedJson object = OrderedJson::object();
    object["intent"] = std::string(rawValue(intent));
    writeOptional(object, "selectedText", selectedText);
    writeOptional(object, "capturedSelection", capturedSelection);
    object["id"] = id.string();
    object["timestamp"] = encodeTimestamp(timestamp);
    object["rawTranscript"] = rawTranscript;
    object["postProcessedTranscript"] = postProcessedTranscript;
    writeOptional(object, "postProcessingPrompt", postProcessingPrompt);
    writeOptional(object, "systemPrompt", systemPrompt);
    object["contextSummary"] = contextSummary;
    writeOptional(object, "contextSystemPrompt", contextSystemPrompt);
    writeOptional(object, "contextPrompt", contextPrompt);
    writeOptional(object, "contextScreenshotDataURL", contextScreenshotDataURL);
    object["contextScreenshotStatus"] = contextScreenshotStatus;
    object["postProcessingStatus"] = postProcessingStatus;
    object["debugStatus"] = debugStatus;
    object["customVocabulary"] = customVocabulary;
    writeOptional(object, "audioFileName", audioFileName);
    writeOptional(object, "contextAppName", contextAppName);
    writeOptional(object, "contextBundleIdentifier", contextBundleIdentifier);
    writeOptional(object, "contextWindowTitle", contextWindowTitle);
    return object;
}

std::optional<PipelineHistoryItem> PipelineHistoryItem::fromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    PipelineHistoryItem item;

    std::string intentText;
    if (!readRequired(json, "intent", intentText)) return std::nullopt;
    auto intent = pipelineHistoryItemIntent(intentText);
    if (!intent) return std::nullopt;
    item.intent = *intent;

    std::string idText;
    if (!readRequired(json, "id", idText)) return std::nullopt;
    auto id = Uuid::parse(idText);
    if (!id) return std::nullopt;
    item.id = *id;

    auto timestamp = json.find("timestamp");
    if (timestamp == json.end()) return std::nullopt;
    auto date = decodeTimestamp(*timestamp);
    if (!date) return std::nullopt;
    item.timestamp = *date;

    bool ok = readOptional(json, "selectedText", item.selectedText) &&
              readOptional(json, "capturedSelection", item.capturedSelection) &&
              readRequired(json, "rawTranscript", item.rawTranscript) &&
              readRequired(json, "postProcessedTranscript", item.postProcessedTranscript) &&
              readOptional(json, "postProcessingPrompt", item.postProcessingPrompt) &&
              readOptional(json, "systemPrompt", item.systemPrompt) &&
              readRequired(json, "contextSummary", item.contextSummary) &&
              readOptional(json, "contextSystemPrompt", item.contextSystemPrompt) &&
              readOptional(json, "contextPrompt", item.contextPrompt) &&
              readOptional(json, "contextScreenshotDataURL", item.contextScreenshotDataURL) &&
              readRequired(json, "contextScreenshotStatus", item.contextScreenshotStatus) &&
              readRequired(json, "postProcessingStatus", item.postProcessingStatus) &&
              readRequired(json, "debugStatus", item.debugStatus) &&
              readRequired(json, "customVocabulary", item.customVocabulary) &&
              readOptional(json, "audioFileName", item.audioFileName) &&
              readOptional(json, "contextAppName", item.contextAppName) &&
              readOptional(json, "contextBundleIdentifier", item.contextBundleIdentifier) &&
              readOptional(json, "contextWindowTitle", item.contextWindowTitle);
    if (!ok) return std::nullopt;
    return item;
}

std::string_view rawValue(PipelineHistoryDeletionRange range) {
    switch (range) {
    case PipelineHistoryDeletionRange::everything: return "everything";
    case PipelineHistoryDeletionRange::lastMonth: return "lastMonth";
    case PipelineHistoryDeletionRange::lastWeek: return "lastWeek";
    case PipelineHistoryDeletionRange::lastDay: return "lastDay";
    }
    return "everything";
}

std::optional<PipelineHistoryDeletionRange> pipelineHistoryDeletionRange(std::string_view raw) {
    for (auto range : kAllPipelineHistoryDeletionRanges) {
        if (rawValue(range) == raw) return range;
    }
    return std::nullopt;
}

std::optional<Date> cutoff(PipelineHistoryDeletionRange range, Date now) {
    int days = 0;
    switch (range) {
    case PipelineHistoryDeletionRange::everything: return std::nullopt;
    case PipelineHistoryDeletionRange::lastMonth: days = 30; break;
    case PipelineHistoryDeletionRange::lastWeek: days = 7; break;
    case PipelineHistoryDeletionRange::lastDay: days = 1; break;
    }
    if (auto date = LocalCalendar::addingDays(now, -days)) return date;
    return now.addingSeconds(-86'400.0 * days);
}

} // namespace talvora
