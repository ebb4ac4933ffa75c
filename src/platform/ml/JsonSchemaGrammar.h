#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// Bounds that keep every generated document finite: whatever bytes a model picks, a document of the
// schema ends after a bounded number of them.
struct JsonGrammarLimits {
    // Bytes of one string's content as written in the document (an escape counts its backslash and
    // the characters after it).
    std::uint32_t maxStringBytes = 2048;
    // Items of an array whose schema gives no smaller maxItems.
    std::uint32_t maxArrayItems = 64;
    // Digits of a number's integer part, its fraction and its exponent. The defaults keep every number
    // exact in a double (integers) and finite.
    std::uint32_t maxIntegerDigits = 15;
    std::uint32_t maxFractionDigits = 15;
    std::uint32_t maxExponentDigits = 2;
};

// The documents of a JSON schema as a byte automaton: which bytes may come next so that the text stays
// the beginning of a document of the schema. Every state it reaches can still be completed.
//
// The schemas understood are those the application sends for guided generation:
//   {"type": "object", "properties": {...}, "required": [...], "additionalProperties": false}
//   {"type": "array", "items": {...}, "minItems": n, "maxItems": n}
//   {"type": "string"}, {"type": "string", "enum": ["a", "b"]} (or "enum" of strings alone)
//   {"type": "number"}, {"type": "integer"}, {"type": "boolean"}
// nested in any combination, with "description" and "title" anywhere (they only guide the model).
// Anything else (another keyword, another type, a type list, a non-string enum) is refused when the
// grammar is built, so that a schema is never silently widened.
//
// The documents are compact JSON: an object writes all its properties in the order the schema declares
// them; one optional space may follow a ':' or a ',' (models write it out of habit) and there is no
// other white space, so generation cannot wander in blanks.
class JsonSchemaGrammar {
public:
    static constexpr const char* kErrorDomain = "JsonSchemaGrammar";
    enum ErrorCode { UnsupportedSchema = 1, InvalidVocabulary = 2 };
    static constexpr std::size_t kMaxArrayNesting = 8;
    static constexpr std::size_t kMaxSchemaDepth = 32;

    // Where the automaton is: small, copied freely.
    struct State {
        std::int32_t node = 0;  // the value being written; kDone once the document is complete
        std::uint8_t phase = 0; // where inside that value
        std::uint8_t sub = 0;   // UTF-8 state of a string, hex digits read in a \u escape
        bool space = false;     // one optional space may come now
        std::uint32_t pos = 0;  // bytes of a string, digits of a number part, bytes of a literal
        std::uint32_t aux = 0;  // property index, first matching literal, \u escape value
        std::array<std::uint16_t, kMaxArrayNesting> items{}; // items written in each open array
        bool operator==(const State&) const = default;
    };
    static constexpr std::int32_t kDone = -1;

    static Result<std::shared_ptr<const JsonSchemaGrammar>, Error> make(std::string_view schemaJson,
                                                                        const JsonGrammarLimits& limits = {});

    State initialState() const { return State{}; }
    // Feeds one byte; false (and `state` unspecified) when the byte cannot come next.
    bool step(State& state, unsigned char byte) const;
    // Feeds bytes; false (and `state` unchanged) when any of them cannot come.
    bool advance(State& state, std::string_view bytes) const;
    // True when the text so far is a whole document.
    bool complete(const State& state) const;
    // True when `state` is inside a string's free text (no escape under way), where every byte but the
    // quote, the backslash and control characters may come, subject only to UTF-8 and the length bound.
    bool inStringText(const State& state) const;
    // Bytes still free in the current string (valid when inStringText()).
    std::uint32_t stringBytesLeft(const State& state) const { return limits_.maxStringBytes - state.pos; }
    const JsonGrammarLimits& limits() const { return limits_; }

    // UTF-8 decoding states inside strings: 0 between characters, 1-7 inside a character.
    static constexpr int kUtf8States = 8;
    // The UTF-8 state after `byte` from `from`; -1 when the byte is not valid there. Bytes below 0x80
    // are only valid between characters.
    static int utf8Step(int from, unsigned char byte);

private:
    enum class Kind : std::uint8_t { Object, Array, String, Literal, Number, Integer };
    struct Node {
        Kind kind = Kind::String;
        std::int32_t parent = -1;
        std::uint32_t indexInParent = 0;
        std::uint32_t arraySlot = 0;        // arrays: their counter in State::items
        std::vector<std::int32_t> children; // objects: the properties' values, in order
        std::vector<std::string> keys;      // objects: "\"name\":" for each property
        std::int32_t item = -1;             // arrays
        std::uint32_t minItems = 0, maxItems = 0;
        std::vector<std::string> literals; // enums and booleans: the values as written, sorted
    };

    friend struct JsonSchemaCompiler;
    JsonSchemaGrammar() = default;
    void enterValue(State& state, std::int32_t node) const;
    void finishValue(State& state) const;
    bool stepNumber(State& state, const Node& node, unsigned char byte) const;
    bool stepString(State& state, unsigned char byte) const;

    JsonGrammarLimits limits_;
    std::vector<Node> nodes_;
};

} // namespace talvora
