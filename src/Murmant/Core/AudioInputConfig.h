#pragma once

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
    };
    ChannelMode channelMode = ChannelMode::sumChannels();
};

} // namespace talvora::murmant
