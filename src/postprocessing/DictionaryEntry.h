#pragma once

#include "foundation/Date.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// One word or phrase of the personal dictionary.
struct DictionaryEntry {
    // Who created the entry: the user (or the user adopted it), or the term learner.
    enum class Source { Manual, Learned };
    // Only active entries can be in force; rejected ones come only from stored data and backups.
    enum class Status { Suggested, Active, Rejected };

    Uuid id;
    std::string term;
    Source source = Source::Manual;
    Status status = Status::Active;
    bool isEnabled = true;
    std::int64_t observationCount = 0;
    bool starred = false;
    std::int64_t usageCount = 0;
    Date createdAt;
    Date updatedAt;

    bool operator==(const DictionaryEntry&) const = default;

    static std::string_view rawValue(Source source);
    static std::string_view rawValue(Status status);
    static std::optional<Source> sourceFromRaw(std::string_view raw);
    static std::optional<Status> statusFromRaw(std::string_view raw);

    // The stored object: all ten keys, in field order; dates in seconds since 2001-01-01 UTC.
    OrderedJson toJson() const;
    // Nothing when a required key is missing or of the wrong type, or "source"/"status" is unknown.
    // "starred" and "usageCount" may be absent (false, 0); unknown keys are ignored.
    static std::optional<DictionaryEntry> fromJson(const Json& object);
};

} // namespace talvora
