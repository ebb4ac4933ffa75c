#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace talvora {

class SettingsStore;

// Whether spoken emoji names become emoji. "whenSpoken" and "expressive" behave the same in every
// step; "never" also tells the on-device cleanup not to add emoji of its own.
enum class EmojiPolicy { Never, WhenSpoken, Expressive };

inline constexpr std::array kEmojiPolicies{EmojiPolicy::Never, EmojiPolicy::WhenSpoken,
                                           EmojiPolicy::Expressive};

// The user-defaults key holding the policy's raw value.
inline constexpr std::string_view kEmojiPolicySettingKey = "emoji_policy";

inline std::string_view rawValue(EmojiPolicy policy) {
    switch (policy) {
    case EmojiPolicy::Never: return "never";
    case EmojiPolicy::WhenSpoken: return "whenSpoken";
    case EmojiPolicy::Expressive: return "expressive";
    }
    return "never";
}

inline std::optional<EmojiPolicy> emojiPolicyFromRaw(std::string_view raw) {
    for (auto policy : kEmojiPolicies)
        if (rawValue(policy) == raw) return policy;
    return std::nullopt;
}

// The policy stored now in the settings; a missing or unknown value reads as never.
EmojiPolicy currentEmojiPolicy(const SettingsStore& settings);

} // namespace talvora
