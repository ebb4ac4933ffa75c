#pragma once

#include "foundation/Json.h"
#include "foundation/Result.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

namespace talvora::json {

// How much of a document a reader accepts. The limits are checked while the text is parsed, so a document
// over one is refused where the parser meets the excess, before it is built in memory: nesting (copying,
// comparing and decoding a value recurse, and each level costs far more than its two bytes of text), the
// length of the text and the number of values (every scalar, array and object, at any depth).
struct Limits {
    // Deep enough for every format we read; a reader of a flat format gives its own.
    static constexpr size_t kDefaultMaxDepth = 512;

    size_t maxDepth = kDefaultMaxDepth;
    size_t maxBytes = std::numeric_limits<size_t>::max();
    size_t maxValues = std::numeric_limits<size_t>::max();
};

enum class ReadError { NotJson, TooLarge, TooDeep, TooManyValues };
// The reason in a few words, to follow "it" or "the file" ("is not valid JSON").
const char* describe(ReadError error);

// Parses text within the limits; never throws. The root is at depth 0, and a value nested more than
// `maxDepth` levels below it (a scalar as well as an array or object) is refused.
Result<Json, ReadError> read(std::string_view text, const Limits& limits = {});
Result<OrderedJson, ReadError> readOrdered(std::string_view text, const Limits& limits = {});

// The same, nothing when the text is refused for any reason.
std::optional<Json> parse(std::string_view text, const Limits& limits);
std::optional<OrderedJson> parseOrdered(std::string_view text, const Limits& limits);

} // namespace talvora::json
