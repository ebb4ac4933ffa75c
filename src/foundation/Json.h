#pragma once

#include "foundation/Value.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

using Json = nlohmann::json;
// Keeps keys in insertion order: for stored formats whose key order is fixed.
using OrderedJson = nlohmann::ordered_json;

namespace json {

// Parses text; nothing (never an exception) when it is not valid JSON.
std::optional<Json> parse(std::string_view text);
std::optional<OrderedJson> parseOrdered(std::string_view text);

// True when arrays and objects nest more than `limit` levels deep in `value`. Copying, comparing and
// decoding a value recurse, so a reader of outside files refuses a deeper one before it touches it (a
// file of a few megabytes can nest deep enough to overflow the stack). Checked without recursion.
bool nestedDeeperThan(const Json& value, size_t limit);

// Compact text in the form the platform's default JSON encoder writes: no white space, key order as
// inserted, "/" escaped as "\/", non-ASCII left as UTF-8.
std::string encodeCompact(const OrderedJson& value);

// The typed-value mapping used by the settings file. Data, dates and non-finite doubles are written as
// one-key objects ("$data", "$date", "$double"); a dictionary that would look like one of those is
// wrapped in "$dict" so that reading it back gives the same value.
Json fromValue(const Value& value);
std::optional<Value> toValue(const Json& json);

std::string base64Encode(const Data& data);
std::optional<Data> base64Decode(std::string_view text);

// Reads the fields of an object with the right type, or nothing.
std::optional<std::string> stringField(const Json& object, const char* key);
std::optional<bool> boolField(const Json& object, const char* key);

// The compact JSON array of the elements' toJson().
template <class T> std::string encodeArray(const std::vector<T>& items) {
    OrderedJson array = OrderedJson::array();
    for (const auto& item : items) array.push_back(item.toJson());
    return encodeCompact(array);
}

} // namespace json
} // namespace talvora
