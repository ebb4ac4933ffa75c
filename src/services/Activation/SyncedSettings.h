#pragma once

#include "foundation/Result.h"
#include "services/Activation/SyncedValue.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

class SettingsStore;

// The preferences that follow the user from computer to computer through the account service, and
// the settings payload that carries them: one JSON object from key to synced value, compact, with
// members sorted by name at every level, so one content always gives one text and two payloads can be
// compared as texts.
struct SyncedSettings {
    using Map = std::map<std::string, SyncedValue>;

    static constexpr std::array<const char*, 21> keys{"emoji_policy",
                                                      "live_transcript_preview",
                                                      "overlay_style",
                                                      "notch_style",
                                                      "pill_position",
                                                      "notch_color",
                                                      "meeting_detection_enabled",
                                                      "meeting_audio_scope",
                                                      "selection_assistant_enabled",
                                                      "meeting_prompt_on_open",
                                                      "sound_volume",
                                                      "start_sound_name",
                                                      "stop_sound_name",
                                                      "error_sound_name",
                                                      "smart_cleanup_mode",
                                                      "hold_shortcut",
                                                      "toggle_shortcut",
                                                      "cancel_shortcut",
                                                      "copy_again_shortcut",
                                                      "shortcut_start_delay",
                                                      "shortcut_stop_delay"};
    // The largest start and stop delays (seconds) the Shortcuts page lets the user choose.
    static constexpr double kMaximumStartDelay = 0.5;
    static constexpr double kMaximumStopDelay = 1.0;

    static bool isSyncedKey(std::string_view key);
    static bool isBindingKey(std::string_view key);

    // Whether `value` is of the kind the key's owner stores and within what the owner accepts (one of
    // its names, a volume from 0 to 1, a delay the settings can set, a shortcut binding it can read).
    // A value pulled from the service that fails this is never written: the owner would read it as
    // absent or misbehave on it.
    static bool accepts(std::string_view key, const SyncedValue& value);

    // The synced keys that hold a value of a kind that travels (see SyncedValue::fromDefaultsValue).
    static Map snapshot(const SettingsStore& defaults);

    // The payload text; nothing when a value has no JSON form (a double that is not finite).
    static std::optional<std::string> encode(const Map& values);
    // Reads a payload as a whole: text that is not a JSON object of synced values, or any one value
    // that does not read, is an error and nothing of it is returned. Keys are not checked here.
    static Result<Map> decode(std::string_view payload);
};

} // namespace talvora
