#include "app/VoiceMacro.h"

#include "foundation/SettingsStore.h"

namespace talvora {

OrderedJson VoiceMacro::toJson() const {
    OrderedJson object = OrderedJson::object();
    object["id"] = id.string();
    object["command"] = command;
    object["payload"] = payload;
    return object;
}

std::optional<VoiceMacro> VoiceMacro::fromJson(const Json& object) {
    auto id = json::stringField(object, "id");
    auto command = json::stringField(object, "command");
    auto payload = json::stringField(object, "payload");
    if (!id || !command || !payload) return std::nullopt;
    auto uuid = Uuid::parse(*id);
    if (!uuid) return std::nullopt;
    return VoiceMacro{*uuid, *command, *payload};
}

std::optional<std::string> VoiceMacro::encodeList(const std::vector<VoiceMacro>& macros) {
    OrderedJson array = OrderedJson::array();
    for (const auto& item : macros) array.push_back(item.toJson());
    try {
        (void)array.dump(); // strict: throws on text that is not valid UTF-8
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return json::encodeCompact(array);
}

std::optional<std::vector<VoiceMacro>> VoiceMacro::decodeList(std::string_view data) {
    return json::decodeArray<VoiceMacro>(data, kStoredJsonLimits, &VoiceMacro::fromJson);
}

} // namespace talvora
