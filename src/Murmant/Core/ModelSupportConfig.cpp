#include "Murmant/Core/ModelSupportConfig.h"

#include "Murmant/Core/Constants.h"
#include "foundation/Json.h"
#include "foundation/JsonReader.h"

#include "KeldrinCore/FoundationHelpers.h"
#include "KeldrinCore/Logging.h"

#include <set>

namespace talvora::murmant {

using coding::DecodingError;
using coding::Json;
using coding::OrderedJson;

namespace {

const char* const kDefaultModel = "openai_whisper-base";

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The remote groups, each widened by the first built-in group sharing one of its identifiers, followed
// by the built-in groups none of whose identifiers the remote file names.
std::vector<DeviceSupport> mergeDeviceSupports(const std::vector<DeviceSupport>& remote,
                                               const std::vector<DeviceSupport>& fallback) {
    std::set<std::string> remoteIdentifiers;
    for (const auto& group : remote)
        remoteIdentifiers.insert(group.identifiers.begin(), group.identifiers.end());

    std::vector<DeviceSupport> merged;
    for (const auto& group : remote) {
        const DeviceSupport* match = nullptr;
        for (const auto& builtIn : fallback) {
            for (const auto& identifier : builtIn.identifiers) {
                if (contains(group.identifiers, identifier)) {
                    match = &builtIn;
                    break;
                }
            }
            if (match) break;
        }
        if (!match) {
            merged.push_back(group);
            continue;
        }
        DeviceSupport combined = group;
        std::vector<std::string> supported = group.models.supported;
        supported.insert(supported.end(), match->models.supported.begin(), match->models.supported.end());
        combined.models.supported = keldrin::orderedSet(supported);
        combined.models.disabled.clear();
        merged.push_back(std::move(combined));
    }
    for (const auto& builtIn : fallback) {
        bool named = false;
        for (const auto& identifier : builtIn.identifiers)
            named = named || remoteIdentifiers.count(identifier) > 0;
        if (!named) merged.push_back(builtIn);
    }
    return merged;
}

std::string quotedList(const std::vector<std::string>& items) {
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + items[i] + "\"";
    }
    return text + "]";
}

Result<DeviceSupport, Error> decodeDeviceSupport(const Json& json) {
    if (!json.is_object()) return fail(DecodingError::typeMismatch("device_support", "Dictionary"));
    DeviceSupport group;
    TALVORA_DECODE(group.chips, coding::optional<std::string>(json, "chips"));
    TALVORA_DECODE(group.identifiers, coding::requiredArray<std::string>(json, "identifiers"));
    auto models = json.find("models");
    if (models == json.end()) return fail(DecodingError::keyNotFound("models"));
    if (!models->is_object()) return fail(DecodingError::typeMismatch("models", "Dictionary"));
    TALVORA_DECODE(group.models.defaultModel, coding::required<std::string>(*models, "default"));
    TALVORA_DECODE(group.models.supported, coding::requiredArray<std::string>(*models, "supported"));
    return group;
}

} // namespace

ModelSupportConfig::ModelSupportConfig(std::string name, std::string version,
                                       std::vector<DeviceSupport> groups, bool includeFallback)
    : repoName(std::move(name)), repoVersion(std::move(version)) {
    const ModelSupportConfig& builtIn = Constants::fallbackModelSupportConfig();
    if (includeFallback && builtIn.repoName.find(repoName) != std::string::npos) {
        deviceSupports = mergeDeviceSupports(groups, builtIn.deviceSupports);
    } else {
        deviceSupports = std::move(groups);
    }
    complete();
}

ModelSupportConfig::ModelSupportConfig(BuiltIn, std::string name, std::string version,
                                       std::vector<DeviceSupport> groups)
    : repoName(std::move(name)), repoVersion(std::move(version)), deviceSupports(std::move(groups)) {
    complete();
}

void ModelSupportConfig::complete() {
    std::vector<std::string> all;
    for (const auto& group : deviceSupports)
        all.insert(all.end(), group.models.supported.begin(), group.models.supported.end());
    knownModels = keldrin::orderedSet(all);
    defaultSupport = DeviceSupport{std::nullopt, {}, ModelSupport{kDefaultModel, knownModels, {}}};
    for (auto& group : deviceSupports) {
        group.models.disabled.clear();
        for (const auto& model : knownModels) {
            if (!contains(group.models.supported, model)) group.models.disabled.push_back(model);
        }
    }
}

Result<ModelSupportConfig, Error> ModelSupportConfig::fromJson(const Json& json) {
    if (!json.is_object()) return fail(DecodingError::typeMismatch("ModelSupportConfig", "Dictionary"));
    std::string name;
    std::string version;
    TALVORA_DECODE(name, coding::required<std::string>(json, "name"));
    TALVORA_DECODE(version, coding::required<std::string>(json, "version"));
    auto groups = json.find("device_support");
    if (groups == json.end()) return fail(DecodingError::keyNotFound("device_support"));
    if (!groups->is_array()) return fail(DecodingError::typeMismatch("device_support", "Array"));
    std::vector<DeviceSupport> deviceSupports;
    for (const Json& element : *groups) {
        auto group = decodeDeviceSupport(element);
        if (!group) return fail(group.error());
        deviceSupports.push_back(std::move(group).value());
    }
    return ModelSupportConfig(std::move(name), std::move(version), std::move(deviceSupports), true);
}

Result<ModelSupportConfig, Error> ModelSupportConfig::decode(std::string_view text) {
    // The model names of a few device groups take some kilobytes once read; a file of countless tiny
    // values would take 20 to 40 times its length.
    auto json = talvora::json::parse(text, {.maxMemory = 32u << 20});
    if (!json) return fail(DecodingError::dataCorrupted("The given data was not valid JSON."));
    return fromJson(*json);
}

OrderedJson ModelSupportConfig::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["name"] = repoName;
    json["version"] = repoVersion;
    OrderedJson groups = OrderedJson::array();
    for (const auto& group : deviceSupports) {
        OrderedJson entry = OrderedJson::object();
        if (group.chips) entry["chips"] = *group.chips;
        entry["identifiers"] = group.identifiers;
        OrderedJson models = OrderedJson::object();
        models["default"] = group.models.defaultModel;
        models["supported"] = group.models.supported;
        entry["models"] = std::move(models);
        groups.push_back(std::move(entry));
    }
    json["device_support"] = std::move(groups);
    return json;
}

ModelSupport ModelSupportConfig::modelSupport(const std::string& deviceIdentifier) const {
    const DeviceSupport* best = nullptr;
    size_t bestLength = 0;
    for (const auto& group : deviceSupports) {
        for (const auto& identifier : group.identifiers) {
            if (deviceIdentifier.compare(0, identifier.size(), identifier) != 0) continue;
            size_t length = identifier.size(); // identifiers are ASCII
            if (!best || length > bestLength) {
                best = &group;
                bestLength = length;
            }
        }
    }
    if (best) {
        keldrin::Logging::debug("Matched " + deviceIdentifier +
                                " to devices: " + quotedList(best->identifiers));
        return best->models;
    }
    keldrin::Logging::info("No device support found for " + deviceIdentifier + ", using default");
    return defaultSupport.models;
}

} // namespace talvora::murmant
