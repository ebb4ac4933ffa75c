#pragma once

#include "foundation/Json.h"
#include "foundation/Result.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace talvora::json {

// How much of a document a reader accepts. The limits are checked while the text is parsed, so a document
// over one is refused where the parser meets the excess, before it is built in memory: nesting (copying,
// comparing and decoding a value recurse, and each level costs far more than its two bytes of text), the
// length of the text, the number of values (every scalar, array and object, at any depth) and the memory
// the document takes once built.
struct Limits {
    // Deep enough for every format we read; a reader of a flat format gives its own.
    static constexpr size_t kDefaultMaxDepth = 512;

    size_t maxDepth = kDefaultMaxDepth;
    size_t maxBytes = std::numeric_limits<size_t>::max();
    size_t maxValues = std::numeric_limits<size_t>::max();
    // Bytes the document takes at the most while it is built, counted as it is parsed: each value's place
    // in its array, and the heap blocks of its array, object or text and of each object member with its
    // name (an estimate for this library and the C++ runtime's allocator). A value takes far more memory
    // than text: "[]," is three bytes and takes up to 80, "{}," 112, so a document of many tiny values
    // takes 20 to 40 times its length. A reader allows what the largest real document of its format
    // takes, with room to spare.
    size_t maxMemory = std::numeric_limits<size_t>::max();
    // For a stored format whose real documents grow with use: more memory for each byte of the text, on
    // top of `maxMemory` (which a small document then always has).
    size_t maxMemoryPerByte = 0;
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

// A JSON array of T read within the limits, each element decoded by `decode`; nothing when the text is not
// an array or any element fails, as the platform's decoder does for a whole document.
template <class T, class Decode>
std::optional<std::vector<T>> decodeArray(std::string_view text, const Limits& limits, Decode decode) {
    auto document = parse(text, limits);
    if (!document || !document->is_array()) return std::nullopt;
    std::vector<T> out;
    out.reserve(document->size());
    for (const auto& element : *document) {
        std::optional<T> item = decode(element);
        if (!item) return std::nullopt;
        out.push_back(std::move(*item));
    }
    return out;
}

} // namespace talvora::json
