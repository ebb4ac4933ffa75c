#include "postprocessing/Snippet.h"

#include "postprocessing/StoredJson.h"

namespace talvora {

OrderedJson Snippet::toJson() const {
    OrderedJson object = OrderedJson::object();
    object["id"] = id.string();
    object["trigger"] = trigger;
    object["expansion"] = expansion;
    object["isEnabled"] = isEnabled;
    object["usageCount"] = usageCount;
    object["createdAt"] = stored::encodeDate(createdAt);
    object["updatedAt"] = stored::encodeDate(updatedAt);
    return object;
}

std::optional<Snippet> Snippet::fromJson(const Json& object, Date readAt) {
    if (!object.is_object()) return std::nullopt;
    // An optional key that is null reads as absent, as the platform's decoder treats it.
    auto optionalField = [&object](const char* key) -> const Json* {
        auto it = object.find(key);
        return it == object.end() || it->is_null() ? nullptr : &*it;
    };
    auto idText = json::stringField(object, "id");
    auto trigger = json::stringField(object, "trigger");
    auto expansion = json::stringField(object, "expansion");
    if (!idText || !trigger || !expansion) return std::nullopt;
    auto id = Uuid::parse(*idText);
    if (!id) return std::nullopt;

    Snippet snippet;
    snippet.id = *id;
    snippet.trigger = *trigger;
    snippet.expansion = *expansion;
    snippet.createdAt = readAt;
    snippet.updatedAt = readAt;
    if (const Json* enabled = optionalField("isEnabled")) {
        if (!enabled->is_boolean()) return std::nullopt;
        snippet.isEnabled = enabled->get<bool>();
    }
    if (const Json* usage = optionalField("usageCount")) {
        auto count = stored::decodeInt64(*usage);
        if (!count) return std::nullopt;
        snippet.usageCount = *count;
    }
    if (const Json* created = optionalField("createdAt")) {
        auto date = stored::decodeDate(*created);
        if (!date) return std::nullopt;
        snippet.createdAt = *date;
    }
    if (const Json* updated = optionalField("updatedAt")) {
        auto date = stored::decodeDate(*updated);
        if (!date) return std::nullopt;
        snippet.updatedAt = *date;
    }
    return snippet;
}

} // namespace talvora
