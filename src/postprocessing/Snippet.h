#pragma once

#include "foundation/Date.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>

namespace talvora {

// A spoken trigger phrase and the text it expands to.
struct Snippet {
    Uuid id;
    std::string trigger;
    std::string expansion;
    bool isEnabled = true;
    std::int64_t usageCount = 0;
    Date createdAt;
    Date updatedAt;

    bool operator==(const Snippet&) const = default;

    // The stored object: all seven keys, in field order; the id in upper case, dates in seconds since
    // 2001-01-01 UTC.
    OrderedJson toJson() const;
    // Nothing when "id", "trigger" or "expansion" is missing or any key has the wrong type. An absent
    // "isEnabled" reads as true, "usageCount" as 0, and an absent date as `readAt`.
    static std::optional<Snippet> fromJson(const Json& object, Date readAt);
};

} // namespace talvora
