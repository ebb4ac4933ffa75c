#pragma once

#include "Selection/Transform.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// The built-in transforms, the list every consumer works from, and the matching of spoken transform
// names. Pure static operations; any thread.
struct TransformStore {
    // "Polish" and "Prompt", in that order.
    static const std::vector<Transform>& builtIns();
    // Lower-cased; punctuation and symbols act as spaces; white-space runs become one space, none at
    // the ends ("Fix-Grammar!!" is "fix grammar").
    static std::string normalize(std::string_view text);
    // The built-in transforms not hidden by a user transform of the same normalised name, then the
    // user's transforms in their order.
    static std::vector<Transform> resolved(const std::vector<Transform>& userTransforms);
    // The first transform whose normalised name N equals the normalised command, or N + " that",
    // N + " this", "apply " + N; transforms with an empty normalised name never match.
    static std::optional<Transform> match(std::string_view command, const std::vector<Transform>& transforms);
};

} // namespace talvora
