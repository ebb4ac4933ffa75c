#pragma once

#include "foundation/Json.h"
#include "foundation/SettingsStore.h"
#include "foundation/Uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora {

// A named rewrite instruction applied to text by the on-device model.
struct Transform {
    Uuid id;
    std::string name;
    std::string instruction;
    bool isBuiltIn = false;

    bool operator==(const Transform&) const = default;

    // Stored form: {"id", "name", "instruction"}; isBuiltIn is never written and reads as false.
    OrderedJson toJson() const;
    static std::optional<Transform> fromJson(const Json& object);

    // The JSON array stored under "user_transforms"; nothing when any element fails to decode.
    // Nothing when a text is not valid UTF-8, which JSON cannot carry; the caller then keeps what it had.
    static std::optional<std::string> encodeList(const std::vector<Transform>& transforms);
    static std::optional<std::vector<Transform>> decodeList(std::string_view data);

    // The user's transforms as stored under `key`: every readable entry, in order; none when nothing
    // is stored. A value that is not all readable is first copied aside (once: an identical copy is not
    // made again), so the next write of the list cannot lose the entries skipped here.
    static std::vector<Transform> readStoredList(SettingsStore& defaults, const std::string& key, Date now);
};

} // namespace talvora
