#pragma once

#include "Murmant/Core/JsonCoding.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::murmant {

// The model choice of one device group. `disabled` is computed by the owning configuration and never
// read from or written to the file.
struct ModelSupport {
    std::string defaultModel; // "default" in the file
    std::vector<std::string> supported;
    std::vector<std::string> disabled;

    bool operator==(const ModelSupport&) const = default;
};

// One group of devices; a device belongs to it when its identifier begins with one of `identifiers`.
struct DeviceSupport {
    std::optional<std::string> chips;
    std::vector<std::string> identifiers;
    ModelSupport models;
};

// Which model folders each kind of device supports ("config.json" of the model repository).
class ModelSupportConfig {
public:
    // Builds from values; with includeFallback, groups of the built-in table are merged in when the
    // built-in table's name contains repoName.
    ModelSupportConfig(std::string repoName, std::string repoVersion,
                       std::vector<DeviceSupport> deviceSupports, bool includeFallback);

    // Reads the file's JSON (always making the merge decision). Missing required keys or wrong types
    // give the decoding error.
    static Result<ModelSupportConfig, Error> fromJson(const coding::Json& json);
    static Result<ModelSupportConfig, Error> decode(std::string_view text);
    coding::OrderedJson toJson() const;

    // The models of the group whose identifier is the longest prefix of the device identifier (the
    // earlier group on equal length), else those of defaultSupport.
    ModelSupport modelSupport(const std::string& deviceIdentifier) const;

    std::string repoName;
    std::string repoVersion;
    std::vector<DeviceSupport> deviceSupports;
    std::vector<std::string> knownModels;
    DeviceSupport defaultSupport;

private:
    struct BuiltIn {};
    // The built-in table itself: no merge decision.
    ModelSupportConfig(BuiltIn, std::string repoName, std::string repoVersion,
                       std::vector<DeviceSupport> groups);
    void complete();

    friend struct Constants;
};

} // namespace talvora::murmant
