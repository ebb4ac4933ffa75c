#include "postprocessing/EmojiPolicy.h"

#include "foundation/SettingsStore.h"

namespace talvora {

EmojiPolicy currentEmojiPolicy(const SettingsStore& settings) {
    auto raw = settings.stringValue(std::string(kEmojiPolicySettingKey));
    if (!raw) return EmojiPolicy::Never;
    return emojiPolicyFromRaw(*raw).value_or(EmojiPolicy::Never);
}

} // namespace talvora
