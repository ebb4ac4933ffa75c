#pragma once

#include "foundation/Json.h"
#include "foundation/Uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora {

// A spoken command that inserts a fixed text.
struct VoiceMacro {
    Uuid id = Uuid::random();
    std::string command;
    std::string payload;

    bool operator==(const VoiceMacro&) const = default;

    // Stored form: {"id", "command", "payload"}, all three required when reading.
    OrderedJson toJson() const;
    static std::optional<VoiceMacro> fromJson(const Json& object);

    // The JSON array stored under "voice_macros"; nothing when any element fails to decode.
    // Nothing when a text is not valid UTF-8, which JSON cannot carry; the caller then keeps what it had.
    static std::optional<std::string> encodeList(const std::vector<VoiceMacro>& macros);
    static std::optional<std::vector<VoiceMacro>> decodeList(std::string_view data);
};

} // namespace talvora
