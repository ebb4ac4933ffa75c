#include "Selection/Transform.h"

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

std::string Transform::encodeList(const std::vector<Transform>& transforms) { return json::encodeArray(transforms); }

std::optional<std::vector<Transform>> Transform::decodeList(std::string_view data) {
    return json::decodeArray<Transform>(data, &Transform::fromJson);
}

} // namespace talvora
