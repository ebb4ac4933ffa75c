#pragma once

#include "foundation/Json.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reading and writing the JSON lists the vocabulary stores keep in the user defaults.
namespace talvora::stored {

// Stored dates count seconds from 2001-01-01 00:00:00 UTC.
inline constexpr double kReferenceDateSince1970 = 978'307'200.0;

// The date as a JSON number: whole seconds without a fraction (as the platform's encoder writes them),
// other values with their shortest exact fraction.
OrderedJson encodeDate(Date date);
// Any finite JSON number; nothing for other values.
std::optional<Date> decodeDate(const Json& value);
// A JSON integer, or a number with no fraction, that fits 64 bits.
std::optional<std::int64_t> decodeInt64(const Json& value);

// The compact UTF-8 text of `value` as data. Bytes that are not valid UTF-8 (text from the clipboard or
// another application can carry them) are written as U+FFFD, as the platform's strings would hold them:
// refusing to write instead would lose every later change too.
Data encodeData(const OrderedJson& value);

// The outcome of reading a stored value that should be a JSON array (or object) of items.
template <class T> struct ReadOutcome {
    std::vector<T> items;
    // The value is there but not (all) readable: not data, not JSON of the right shape, or some
    // elements that do not decode. The readable elements are in `items`.
    bool damaged = false;
    size_t unreadableElements = 0;
};

// Reads the data value `raw` as a JSON array, decoding each element on its own: one bad element does
// not cost the others.
template <class T, class Decode> ReadOutcome<T> readArray(const std::optional<Value>& raw, Decode decode) {
    ReadOutcome<T> outcome;
    if (!raw) return outcome;
    const Data* data = raw->asData();
    std::optional<Json> document;
    if (data) document = readStoredJson(*data);
    if (!document || !document->is_array()) {
        outcome.damaged = true;
        return outcome;
    }
    for (const auto& element : *document) {
        if (std::optional<T> item = decode(element))
            outcome.items.push_back(std::move(*item));
        else
            ++outcome.unreadableElements;
    }
    outcome.damaged = outcome.unreadableElements > 0;
    return outcome;
}

// Copies a stored value that could not be read in full to "<key>.unreadable-<UTC stamp>", so that the
// next write under `key` cannot lose it. Nothing is copied when an identical copy is already kept (the
// store may start many times before it next writes). Returns the key that holds the copy.
std::string keepUnreadableValueAside(SettingsStore& defaults, const std::string& key, const Value& raw,
                                     Date now);

// Logs, without any of its content, that the value under `key` was kept aside as `keptAs`.
void logUnreadableValue(const Logger& log, const std::string& key, const std::string& keptAs, size_t readable,
                        size_t unreadable);

} // namespace talvora::stored
