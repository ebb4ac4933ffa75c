#pragma once

#include "KeldrinCore/RepoType.h"

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Result.h"

#include <cstddef>
#include <string>

namespace talvora::keldrin {

// A repository on the model hub: "organisation/name" and its kind.
struct Repo {
    std::string id;
    RepoType type = RepoType::models;

    bool operator==(const Repo&) const = default;

    // {"id": ..., "type": ...}; decoding ignores other keys and fails for a missing key or an unknown kind.
    Json toJson() const;
    static Result<Repo, Error> fromJson(const Json& json);

    // The organisation and name part of the id, each a plain folder name ("openai", "whisper-base"). The id
    // names folders of the local mirror, so anything that could leave them ("..", "/x", "a//b", a
    // backslash, control characters) is refused.
    bool hasSafeId() const;
    // "<id> (<kind>)", for log lines and messages.
    std::string description() const;
};

} // namespace talvora::keldrin

template <> struct std::hash<talvora::keldrin::Repo> {
    std::size_t operator()(const talvora::keldrin::Repo& repo) const noexcept;
};
