#include "Selection/Transform.h"

#include "foundation/Log.h"
#include "postprocessing/StoredJson.h"

namespace talvora {

OrderedJson Transform::toJson() const {
    OrderedJson object = OrderedJson::object();
    object["id"] = id.string();
    object["name"] = name;
    object["instruction"] = instruction;
    return object;
}

std::optional<Transform> Transform::fromJson(const Json& object) {
    auto id = json::stringField(object, "id");
    auto name = json::stringField(object, "name");
    auto instruction = json::stringField(object, "instruction");
    if (!id || !name || !instruction) return std::nullopt;
    auto uuid = Uuid::parse(*id);
    if (!uuid) return std::nullopt;
    return Transform{*uuid, *name, *instruction, false};
}

std::optional<std::string> Transform::encodeList(const std::vector<Transform>& transforms) {
    OrderedJson array = OrderedJson::array();
    for (const auto& item : transforms) array.push_back(item.toJson());
    try {
        (void)array.dump(); // strict: throws on text that is not valid UTF-8
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return json::encodeCompact(array);
}

std::optional<std::vector<Transform>> Transform::decodeList(std::string_view data) {
    return json::decodeArray<Transform>(data, kStoredJsonLimits, &Transform::fromJson);
}

std::vector<Transform> Transform::readStoredList(SettingsStore& defaults, const std::string& key, Date now) {
    const std::optional<Value> raw = defaults.object(key);
    stored::ReadOutcome<Transform> outcome = stored::readArray<Transform>(raw, &Transform::fromJson);
    if (outcome.damaged) {
        static const Logger log("Transforms");
        const std::string keptAs = stored::keepUnreadableValueAside(defaults, key, *raw, now);
        stored::logUnreadableValue(log, key, keptAs, outcome.items.size(), outcome.unreadableElements);
    }
    return std::move(outcome.items);
}

} // namespace talvora
