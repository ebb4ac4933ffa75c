#pragma once

#include "foundation/Json.h"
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
};

} // namespace talvora
