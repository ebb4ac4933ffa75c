#pragma once

#include "Murmant/Core/JsonCoding.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <optional>
#include <vector>

namespace talvora::murmant {

// How multi-channel input audio becomes mono: one channel, or the sum of some or all channels.
struct AudioInputConfig {
    struct ChannelMode {
        enum class Kind { specificChannel, sumChannels };
        Kind kind = Kind::sumChannels;
        int channel = 0;                          // specificChannel
        std::optional<std::vector<int>> channels; // sumChannels: nothing sums every channel

        static ChannelMode specificChannel(int index) { return {Kind::specificChannel, index, std::nullopt}; }
        static ChannelMode sumChannels(std::optional<std::vector<int>> indexes = std::nullopt) {
            return {Kind::sumChannels, 0, std::move(indexes)};
        }
        bool operator==(const ChannelMode&) const = default;

        // {"specificChannel": {"_0": 1}} or {"sumChannels": {"_0": [0, 1]}} ({"sumChannels": {}} without a
        // list). Reading requires exactly one known key.
        coding::OrderedJson toJson() const;
        static Result<ChannelMode, Error> fromJson(const coding::Json& json);
    };
    ChannelMode channelMode = ChannelMode::sumChannels();

    bool operator==(const AudioInputConfig&) const = default;

    // {"channelMode": ...}
    coding::OrderedJson toJson() const;
    static Result<AudioInputConfig, Error> fromJson(const coding::Json& json);
};

} // namespace talvora::murmant
