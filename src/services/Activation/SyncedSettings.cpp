#include "services/Activation/SyncedSettings.h"

#include "Meetings/SystemAudioScope.h"
#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutSyncPolicy.h"
#include "foundation/JsonReader.h"
#include "foundation/SettingsStore.h"
#include "overlays/NotchColor.h"
#include "overlays/NotchIslandVariant.h"
#include "overlays/OverlayStyle.h"
#include "overlays/PillPosition.h"
#include "postprocessing/EmojiPolicy.h"

#include <algorithm>
#include <cmath>

namespace talvora {

namespace {

// A payload is a flat object of one-member objects: anything nested deeper is not one, and is
// refused before it is walked.
constexpr size_t kMaximumPayloadDepth = 3;
// A few dozen settings take a few kilobytes once read; a payload of countless tiny values would take 20 to
// 30 times its length.
constexpr size_t kMaximumPayloadMemory = 16u << 20;

bool isOneOf(const SyncedValue& value, std::initializer_list<std::string_view> names) {
    const std::string* text = value.asString();
    return text && std::find(names.begin(), names.end(), *text) != names.end();
}

template <class Parse> bool parsesAs(const SyncedValue& value, Parse parse) {
    const std::string* text = value.asString();
    return text && parse(*text).has_value();
}

bool isDelay(const SyncedValue& value, double maximum) {
    auto seconds = value.asDouble();
    return seconds && std::isfinite(*seconds) && *seconds >= 0 && *seconds <= maximum;
}

} // namespace

bool SyncedSettings::isSyncedKey(std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool SyncedSettings::isBindingKey(std::string_view key) {
    const auto& bindingKeys = ShortcutSyncPolicy::bindingKeys;
    return std::find(bindingKeys.begin(), bindingKeys.end(), key) != bindingKeys.end();
}

bool SyncedSettings::accepts(std::string_view key, const SyncedValue& value) {
    using Kind = SyncedValue::Kind;
    if (key == "emoji_policy")
        return parsesAs(value, [](std::string_view s) { return emojiPolicyFromRaw(s); });
    if (key == "overlay_style")
        return parsesAs(value, [](std::string_view s) { return overlayStyleFromRaw(s); });
    if (key == "notch_style")
        return parsesAs(value, [](std::string_view s) { return notchIslandVariantFromRaw(s); });
    if (key == "pill_position")
        return parsesAs(value, [](std::string_view s) { return pillPositionFromRaw(s); });
    if (key == "notch_color") return parsesAs(value, [](std::string_view s) { return notchColorFromRaw(s); });
    if (key == "meeting_audio_scope")
        return parsesAs(value, [](std::string_view s) { return systemAudioScope(s); });
    if (key == "smart_cleanup_mode") return isOneOf(value, {"smart", "basic", "exact"});
    if (key == "live_transcript_preview" || key == "meeting_detection_enabled" ||
        key == "selection_assistant_enabled" || key == "meeting_prompt_on_open")
        return value.kind() == Kind::Bool;
    if (key == "sound_volume") {
        auto volume = value.asDouble();
        return volume && *volume >= 0 && *volume <= 1;
    }
    // A sound the system does not know plays nothing, so any name is safe to keep.
    if (key == "start_sound_name" || key == "stop_sound_name" || key == "error_sound_name")
        return value.kind() == Kind::String;
    if (isBindingKey(key)) return value.asData() && ShortcutBinding::decode(*value.asData()).has_value();
    if (key == "shortcut_start_delay") return isDelay(value, kMaximumStartDelay);
    if (key == "shortcut_stop_delay") return isDelay(value, kMaximumStopDelay);
    return false;
}

SyncedSettings::Map SyncedSettings::snapshot(const SettingsStore& defaults) {
    Map values;
    for (const char* key : keys) {
        auto stored = defaults.object(key);
        if (!stored) continue;
        if (auto value = SyncedValue::fromDefaultsValue(*stored)) values.emplace(key, std::move(*value));
    }
    return values;
}

std::optional<std::string> SyncedSettings::encode(const Map& values) {
    // The map is ordered by key, and each value is a one-member object of a one-member object, so
    // inserting in map order sorts every level.
    OrderedJson object = OrderedJson::object();
    for (const auto& [key, value] : values) {
        auto encoded = value.toJson();
        if (!encoded) return std::nullopt;
        object[key] = std::move(*encoded);
    }
    return json::encodeCompact(object);
}

Result<SyncedSettings::Map> SyncedSettings::decode(std::string_view payload) {
    auto document =
        json::read(payload, {.maxDepth = kMaximumPayloadDepth, .maxMemory = kMaximumPayloadMemory});
    if (!document && document.error() == json::ReadError::TooDeep)
        return fail(std::string("The settings payload nests deeper than synced values do."));
    if (!document && document.error() == json::ReadError::TooManyValues)
        return fail(std::string("The settings payload holds more values than synced settings do."));
    if (!document) return fail(std::string("The settings payload is not JSON text."));
    if (!document->is_object()) return fail(std::string("The settings payload is not a JSON object."));
    Map values;
    for (auto it = document->begin(); it != document->end(); ++it) {
        auto value = SyncedValue::fromJson(it.value());
        if (!value) return fail("The synced value of \"" + it.key() + "\" cannot be read: " + value.error());
        values.emplace(it.key(), std::move(*value));
    }
    return values;
}

} // namespace talvora
