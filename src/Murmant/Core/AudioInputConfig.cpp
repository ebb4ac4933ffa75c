#include "Murmant/Core/AudioInputConfig.h"

namespace talvora::murmant {

using coding::DecodingError;
using coding::Json;
using coding::OrderedJson;

OrderedJson AudioInputConfig::ChannelMode::toJson() const {
    OrderedJson payload = OrderedJson::object();
    OrderedJson json = OrderedJson::object();
    if (kind == Kind::specificChannel) {
        payload["_0"] = channel;
        json["specificChannel"] = payload;
    } else {
        if (channels) payload["_0"] = *channels;
        json["sumChannels"] = payload;
    }
    return json;
}

Result<AudioInputConfig::ChannelMode, Error> AudioInputConfig::ChannelMode::fromJson(const Json& json) {
    if (!json.is_object()) return fail(DecodingError::typeMismatch("channelMode", "Dictionary"));
    const bool specific = json.contains("specificChannel");
    const bool sum = json.contains("sumChannels");
    if (static_cast<int>(specific) + static_cast<int>(sum) != 1)
        return fail(Error(DecodingError::kDomain, DecodingError::TypeMismatch,
                          "Invalid number of keys found, expected one."));
    if (specific) {
        const Json& payload = json.at("specificChannel");
        if (!payload.is_object()) return fail(DecodingError::typeMismatch("specificChannel", "Dictionary"));
        int index = 0;
        TALVORA_DECODE(index, coding::required<int>(payload, "_0"));
        return ChannelMode::specificChannel(index);
    }
    const Json& payload = json.at("sumChannels");
    if (!payload.is_object()) return fail(DecodingError::typeMismatch("sumChannels", "Dictionary"));
    std::optional<std::vector<int>> indexes;
    TALVORA_DECODE(indexes, coding::optionalArray<int>(payload, "_0"));
    return ChannelMode::sumChannels(std::move(indexes));
}

OrderedJson AudioInputConfig::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["channelMode"] = channelMode.toJson();
    return json;
}

Result<AudioInputConfig, Error> AudioInputConfig::fromJson(const Json& json) {
    if (!json.is_object()) return fail(DecodingError::typeMismatch("AudioInputConfig", "Dictionary"));
    auto it = json.find("channelMode");
    if (it == json.end()) return fail(DecodingError::keyNotFound("channelMode"));
    auto mode = ChannelMode::fromJson(*it);
    if (!mode) return fail(mode.error());
    AudioInputConfig config;
    config.channelMode = std::move(mode).value();
    return config;
}

} // namespace talvora::murmant
