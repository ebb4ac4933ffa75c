#include "postprocessing/DictionaryEntry.h"

#include "postprocessing/StoredJson.h"

namespace talvora {

std::string_view DictionaryEntry::rawValue(Source source) {
    return source == Source::Learned ? "learned" : "manual";
}

std::string_view DictionaryEntry::rawValue(Status status) {
    switch (status) {
    case Status::Suggested: return "suggested";
    case Status::Active: return "active";
    case Status::Rejected: return "rejected";
    }
    return "active";
}

std::optional<DictionaryEntry::Source> DictionaryEntry::sourceFromRaw(std::string_view raw) {
    if (raw == "manual") return Source::Manual;
    if (raw == "learned") return Source::Learned;
    return std::nullopt;
}

std::optional<DictionaryEntry::Status> DictionaryEntry::statusFromRaw(std::string_view raw) {
    if (raw == "suggested") return Status::Suggested;
    if (raw == "active") return Status::Active;
    if (raw == "rejected") return Status::Rejected;
    return std::nullopt;
}

OrderedJson DictionaryEntry::toJson() const {
    OrderedJson object = OrderedJson::object();
    object["id"] = id.string();
    object["term"] = term;
    object["source"] = std::string(rawValue(source));
    object["status"] = std::string(rawValue(status));
    object["isEnabled"] = isEnabled;
    object["observationCount"] = observationCount;
    object["starred"] = starred;
    object["usageCount"] = usageCount;
    object["createdAt"] = stored::encodeDate(createdAt);
    object["updatedAt"] = stored::encodeDate(updatedAt);
    return object;
}

std::optional<DictionaryEntry> DictionaryEntry::fromJson(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    auto field = [&object](const char* key) -> const Json* {
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    };
    // An optional key that is null reads as absent, as the platform's decoder treats it.
    auto optionalField = [&field](const char* key) -> const Json* {
        const Json* value = field(key);
        return value && !value->is_null() ? value : nullptr;
    };

    auto idText = json::stringField(object, "id");
    auto term = json::stringField(object, "term");
    auto sourceText = json::stringField(object, "source");
    auto statusText = json::stringField(object, "status");
    auto isEnabled = json::boolField(object, "isEnabled");
    const Json* observationField = field("observationCount");
    const Json* createdField = field("createdAt");
    const Json* updatedField = field("updatedAt");
    if (!idText || !term || !sourceText || !statusText || !isEnabled || !observationField || !createdField ||
        !updatedField)
        return std::nullopt;

    DictionaryEntry entry;
    auto id = Uuid::parse(*idText);
    auto source = sourceFromRaw(*sourceText);
    auto status = statusFromRaw(*statusText);
    auto observationCount = stored::decodeInt64(*observationField);
    auto createdAt = stored::decodeDate(*createdField);
    auto updatedAt = stored::decodeDate(*updatedField);
    if (!id || !source || !status || !observationCount || !createdAt || !updatedAt) return std::nullopt;

    if (const Json* starred = optionalField("starred")) {
        if (!starred->is_boolean()) return std::nullopt;
        entry.starred = starred->get<bool>();
    }
    if (const Json* usage = optionalField("usageCount")) {
        auto usageCount = stored::decodeInt64(*usage);
        if (!usageCount) return std::nullopt;
        entry.usageCount = *usageCount;
    }
    entry.id = *id;
    entry.term = *term;
    entry.source = *source;
    entry.status = *status;
    entry.isEnabled = *isEnabled;
    entry.observationCount = *observationCount;
    entry.createdAt = *createdAt;
    entry.updatedAt = *updatedAt;
    return entry;
}

} // namespace talvora
