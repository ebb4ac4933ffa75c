#pragma once

#include "postprocessing/DictionaryEntry.h"
#include "postprocessing/Snippet.h"

#include <cstdint>
#include <string>

namespace talvora::testing {

// A dictionary entry for seeding a store through its import (which keeps every field but the id).
inline DictionaryEntry dictionaryEntry(std::string term, DictionaryEntry::Status status = DictionaryEntry::Status::Active,
                                       bool starred = false, std::int64_t usage = 0, bool enabled = true) {
    DictionaryEntry e;
    e.id = Uuid::random();
    e.term = std::move(term);
    e.source = status == DictionaryEntry::Status::Active ? DictionaryEntry::Source::Manual
                                                         : DictionaryEntry::Source::Learned;
    e.status = status;
    e.isEnabled = enabled;
    e.starred = starred;
    e.usageCount = usage;
    e.createdAt = Date{1'700'000'000};
    e.updatedAt = Date{1'700'000'000};
    return e;
}

// A snippet last changed at `updatedAt` seconds since 1970.
inline Snippet snippet(std::string trigger, std::string expansion, double updatedAt, bool enabled = true) {
    Snippet s;
    s.id = Uuid::random();
    s.trigger = std::move(trigger);
    s.expansion = std::move(expansion);
    s.isEnabled = enabled;
    s.createdAt = Date{updatedAt};
    s.updatedAt = Date{updatedAt};
    return s;
}

} // namespace talvora::testing
