#include "platform/ml/JsonSchemaGrammar.h"

#include "foundation/Json.h"

#include <algorithm>

namespace talvora {

namespace {

// Phases of each kind of value.
enum ObjectPhase : std::uint8_t { ObjectOpen, ObjectKey, ObjectComma, ObjectClose };
enum ArrayPhase : std::uint8_t { ArrayOpen, ArrayFirst, ArrayAfterItem };
enum StringPhase : std::uint8_t {
    StringOpen,
    StringText,
    StringEscape,
    StringHex,
    StringLowBackslash,
    StringLowU
};
enum NumberPhase : std::uint8_t {
    NumberStart,
    NumberMinus,
    NumberZero,
    NumberInteger,
    NumberDot,
    NumberFraction,
    NumberExponent,
    NumberExponentSign,
    NumberExponentDigits
};

// A \u escape's value carries this bit while it must be the second half of a surrogate pair.
constexpr std::uint32_t kLowSurrogateExpected = 0x10000;
// Room a \u escape reserves: enough for a surrogate pair, so a first half can always be completed.
constexpr std::uint32_t kUnicodeEscapeRoom = 12;

bool isDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

int hexValue(unsigned char byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

// Bytes of a character whose first byte led to UTF-8 state `state`.
std::uint32_t utf8CharacterLength(int state) {
    switch (state) {
    case 1: return 2;
    case 2:
    case 4:
    case 5: return 3;
    case 3:
    case 6:
    case 7: return 4;
    default: return 1;
    }
}

Error unsupportedSchema(const std::string& where, const std::string& what) {
    return Error(JsonSchemaGrammar::kErrorDomain, JsonSchemaGrammar::UnsupportedSchema,
                 "The generation schema is not supported: " + what + " (at " + (where.empty() ? "/" : where) +
                     ").");
}

bool contains(const std::vector<std::string_view>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

struct JsonSchemaCompiler {
    JsonSchemaGrammar& grammar;
    using Kind = JsonSchemaGrammar::Kind;

    static std::string encodeString(const std::string& text) { return OrderedJson(text).dump(); }

    Result<std::uint32_t, Error> count(const OrderedJson& schema, const char* keyword,
                                       const std::string& where) {
        const OrderedJson& value = schema.at(keyword);
        if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
            return fail(
                unsupportedSchema(where, std::string("\"") + keyword + "\" must be a non-negative integer"));
        std::uint64_t n = value.get<std::uint64_t>();
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
    }

    Result<std::int32_t, Error> compile(const OrderedJson& schema, std::int32_t parent,
                                        std::uint32_t indexInParent, std::size_t depth,
                                        std::size_t arrayDepth, const std::string& where) {
        if (depth > JsonSchemaGrammar::kMaxSchemaDepth)
            return fail(unsupportedSchema(where, "it nests too deeply"));
        if (!schema.is_object()) return fail(unsupportedSchema(where, "a schema must be an object"));

        std::string type;
        if (schema.contains("type")) {
            if (!schema["type"].is_string())
                return fail(unsupportedSchema(where, "\"type\" must be one type name"));
            type = schema["type"].get<std::string>();
        }
        const bool hasEnum = schema.contains("enum");
        if (type.empty() && !hasEnum) return fail(unsupportedSchema(where, "a schema needs a \"type\""));
        if (hasEnum && !type.empty() && type != "string")
            return fail(unsupportedSchema(where, "\"enum\" is only supported for strings"));

        std::vector<std::string_view> keywords;
        Kind kind = Kind::String;
        if (hasEnum) {
            keywords = {"type", "enum", "description", "title"};
            kind = Kind::Literal;
        } else if (type == "object") {
            keywords = {"type", "properties", "required", "additionalProperties", "description", "title"};
            kind = Kind::Object;
        } else if (type == "array") {
            keywords = {"type", "items", "minItems", "maxItems", "description", "title"};
            kind = Kind::Array;
        } else if (type == "string") {
            keywords = {"type", "description", "title"};
        } else if (type == "number" || type == "integer" || type == "boolean") {
            keywords = {"type", "description", "title"};
            kind = type == "number" ? Kind::Number : type == "integer" ? Kind::Integer : Kind::Literal;
        } else {
            return fail(unsupportedSchema(where, "type \"" + type + "\" is not supported"));
        }
        for (const auto& entry : schema.items())
            if (!contains(keywords, entry.key()))
                return fail(
                    unsupportedSchema(where, "keyword \"" + entry.key() + "\" is not supported here"));

        const auto index = static_cast<std::int32_t>(grammar.nodes_.size());
        grammar.nodes_.emplace_back();
        {
            JsonSchemaGrammar::Node& node = grammar.nodes_.back();
            node.kind = kind;
            node.parent = parent;
            node.indexInParent = indexInParent;
        }

        switch (kind) {
        case Kind::Object: {
            std::vector<std::string> names;
            if (schema.contains("properties")) {
                const OrderedJson& properties = schema["properties"];
                if (!properties.is_object())
                    return fail(unsupportedSchema(where, "\"properties\" must be an object"));
                for (const auto& property : properties.items()) {
                    auto child = compile(property.value(), index, static_cast<std::uint32_t>(names.size()),
                                         depth + 1, arrayDepth, where + "/properties/" + property.key());
                    if (!child) return fail(child.error());
                    JsonSchemaGrammar::Node& node = grammar.nodes_[static_cast<std::size_t>(index)];
                    node.children.push_back(*child);
                    node.keys.push_back(encodeString(property.key()) + ":");
                    names.push_back(property.key());
                }
            }
            if (schema.contains("required")) {
                const OrderedJson& required = schema["required"];
                if (!required.is_array())
                    return fail(unsupportedSchema(where, "\"required\" must be a list of names"));
                for (const auto& name : required) {
                    if (!name.is_string())
                        return fail(unsupportedSchema(where, "\"required\" must be a list of names"));
                    if (std::find(names.begin(), names.end(), name.get<std::string>()) == names.end())
                        return fail(unsupportedSchema(where, "required property \"" +
                                                                 name.get<std::string>() +
                                                                 "\" is not among the properties"));
                }
            }
            // Every declared property is written, so a document never holds one the schema does not
            // declare: it satisfies "additionalProperties" whatever its value, as long as it is a yes/no.
            if (schema.contains("additionalProperties") && !schema["additionalProperties"].is_boolean())
                return fail(unsupportedSchema(where, "\"additionalProperties\" must be true or false"));
            break;
        }
        case Kind::Array: {
            if (arrayDepth >= JsonSchemaGrammar::kMaxArrayNesting)
                return fail(unsupportedSchema(where, "arrays nest too deeply"));
            if (!schema.contains("items")) return fail(unsupportedSchema(where, "an array needs \"items\""));
            std::uint32_t minItems = 0;
            // Items are counted in 16 bits.
            std::uint32_t maxItems = std::min<std::uint32_t>(grammar.limits_.maxArrayItems, 0xFFFF);
            if (schema.contains("minItems")) {
                auto n = count(schema, "minItems", where);
                if (!n) return fail(n.error());
                minItems = *n;
            }
            if (schema.contains("maxItems")) {
                auto n = count(schema, "maxItems", where);
                if (!n) return fail(n.error());
                maxItems = std::min(maxItems, *n);
            }
            if (minItems > maxItems)
                return fail(
                    unsupportedSchema(where, "\"minItems\" is above the most items an array may have (" +
                                                 std::to_string(maxItems) + ")"));
            auto item = compile(schema["items"], index, 0, depth + 1, arrayDepth + 1, where + "/items");
            if (!item) return fail(item.error());
            JsonSchemaGrammar::Node& node = grammar.nodes_[static_cast<std::size_t>(index)];
            node.item = *item;
            node.minItems = minItems;
            node.maxItems = maxItems;
            node.arraySlot = static_cast<std::uint32_t>(arrayDepth);
            break;
        }
        case Kind::Literal: {
            std::vector<std::string> literals;
            if (hasEnum) {
                const OrderedJson& values = schema["enum"];
                if (!values.is_array() || values.empty())
                    return fail(unsupportedSchema(where, "\"enum\" must be a non-empty list"));
                for (const auto& value : values) {
                    if (!value.is_string())
                        return fail(unsupportedSchema(where, "\"enum\" values must be strings"));
                    literals.push_back(encodeString(value.get<std::string>()));
                }
            } else {
                literals = {"false", "true"};
            }
            std::sort(literals.begin(), literals.end());
            literals.erase(std::unique(literals.begin(), literals.end()), literals.end());
            grammar.nodes_[static_cast<std::size_t>(index)].literals = std::move(literals);
            break;
        }
        case Kind::String:
        case Kind::Number:
        case Kind::Integer: break;
        }
        return index;
    }
};

Result<std::shared_ptr<const JsonSchemaGrammar>, Error>
JsonSchemaGrammar::make(std::string_view schemaJson, const JsonGrammarLimits& limits) {
    if (limits.maxIntegerDigits == 0 || limits.maxFractionDigits == 0 || limits.maxExponentDigits == 0)
        return fail(Error(kErrorDomain, UnsupportedSchema, "A number needs room for at least one digit."));
    if (limits.maxStringBytes > (1u << 30))
        return fail(Error(kErrorDomain, UnsupportedSchema, "The string length bound is too large."));
    std::optional<OrderedJson> schema = json::parseOrdered(schemaJson);
    if (!schema)
        return fail(Error(kErrorDomain, UnsupportedSchema, "The generation schema is not valid JSON."));
    std::shared_ptr<JsonSchemaGrammar> grammar(new JsonSchemaGrammar());
    grammar->limits_ = limits;
    JsonSchemaCompiler compiler{*grammar};
    auto root = compiler.compile(*schema, -1, 0, 0, 0, "");
    if (!root) return fail(root.error());
    return std::shared_ptr<const JsonSchemaGrammar>(std::move(grammar));
}

int JsonSchemaGrammar::utf8Step(int from, unsigned char byte) {
    switch (from) {
    case 0:
        if (byte < 0x80) return 0;
        if (byte >= 0xC2 && byte <= 0xDF) return 1;
        if (byte == 0xE0) return 4;
        if ((byte >= 0xE1 && byte <= 0xEC) || byte == 0xEE || byte == 0xEF) return 2;
        if (byte == 0xED) return 5;
        if (byte == 0xF0) return 6;
        if (byte >= 0xF1 && byte <= 0xF3) return 3;
        if (byte == 0xF4) return 7;
        return -1;
    case 1: return byte >= 0x80 && byte <= 0xBF ? 0 : -1;
    case 2: return byte >= 0x80 && byte <= 0xBF ? 1 : -1;
    case 3: return byte >= 0x80 && byte <= 0xBF ? 2 : -1;
    case 4: return byte >= 0xA0 && byte <= 0xBF ? 1 : -1;
    case 5: return byte >= 0x80 && byte <= 0x9F ? 1 : -1;
    case 6: return byte >= 0x90 && byte <= 0xBF ? 2 : -1;
    case 7: return byte >= 0x80 && byte <= 0x8F ? 2 : -1;
    default: return -1;
    }
}

bool JsonSchemaGrammar::advance(State& state, std::string_view bytes) const {
    State next = state;
    for (char c : bytes)
        if (!step(next, static_cast<unsigned char>(c))) return false;
    state = next;
    return true;
}

bool JsonSchemaGrammar::complete(const State& state) const {
    if (state.node == kDone) return true;
    const Node& node = nodes_[static_cast<std::size_t>(state.node)];
    if (node.parent >= 0 || (node.kind != Kind::Number && node.kind != Kind::Integer)) return false;
    return state.phase == NumberZero || state.phase == NumberInteger || state.phase == NumberFraction ||
           state.phase == NumberExponentDigits;
}

bool JsonSchemaGrammar::inStringText(const State& state) const {
    return state.node != kDone && nodes_[static_cast<std::size_t>(state.node)].kind == Kind::String &&
           state.phase == StringText;
}

void JsonSchemaGrammar::enterValue(State& state, std::int32_t node) const {
    state.node = node;
    state.phase = 0;
    state.sub = 0;
    state.pos = 0;
    state.aux = 0;
}

void JsonSchemaGrammar::finishValue(State& state) const {
    const Node& node = nodes_[static_cast<std::size_t>(state.node)];
    state.sub = 0;
    state.pos = 0;
    if (node.parent < 0) {
        state.node = kDone;
        state.phase = 0;
        state.aux = 0;
        return;
    }
    state.node = node.parent;
    const Node& parent = nodes_[static_cast<std::size_t>(node.parent)];
    if (parent.kind == Kind::Object) {
        if (node.indexInParent + 1 < parent.children.size()) {
            state.phase = ObjectComma;
            state.aux = node.indexInParent + 1;
        } else {
            state.phase = ObjectClose;
            state.aux = 0;
        }
    } else {
        ++state.items[parent.arraySlot];
        state.phase = ArrayAfterItem;
        state.aux = 0;
    }
}

bool JsonSchemaGrammar::step(State& state, unsigned char byte) const {
    if (state.node == kDone) return false;
    if (state.space) {
        state.space = false;
        if (byte == ' ') return true;
    }
    const Node& node = nodes_[static_cast<std::size_t>(state.node)];
    switch (node.kind) {
    case Kind::Object:
        switch (state.phase) {
        case ObjectOpen:
            if (byte != '{') return false;
            state.phase = node.children.empty() ? ObjectClose : ObjectKey;
            state.aux = 0;
            state.pos = 0;
            return true;
        case ObjectKey: {
            const std::string& key = node.keys[state.aux];
            if (byte != static_cast<unsigned char>(key[state.pos])) return false;
            if (++state.pos == key.size()) {
                enterValue(state, node.children[state.aux]);
                state.space = true;
            }
            return true;
        }
        case ObjectComma:
            if (byte != ',') return false;
            state.phase = ObjectKey;
            state.pos = 0;
            state.space = true;
            return true;
        case ObjectClose:
            if (byte != '}') return false;
            finishValue(state);
            return true;
        default: return false;
        }
    case Kind::Array: {
        if (state.phase == ArrayOpen) {
            if (byte != '[') return false;
            state.items[node.arraySlot] = 0;
            state.phase = ArrayFirst;
            return true;
        }
        const std::uint32_t written = state.items[node.arraySlot];
        if (byte == ']') {
            if (written < node.minItems) return false;
            finishValue(state);
            return true;
        }
        if (written >= node.maxItems) return false;
        if (state.phase == ArrayAfterItem) {
            if (byte != ',') return false;
            enterValue(state, node.item);
            state.space = true;
            return true;
        }
        enterValue(state, node.item);
        return step(state, byte);
    }
    case Kind::String: return stepString(state, byte);
    case Kind::Literal: {
        const std::vector<std::string>& literals = node.literals;
        const std::size_t at = state.pos;
        const std::string& first = literals[state.aux];
        for (std::size_t i = state.aux; i < literals.size(); ++i) {
            const std::string& literal = literals[i];
            if (i != state.aux && (literal.size() < at || literal.compare(0, at, first, 0, at) != 0)) break;
            if (literal.size() <= at) continue;
            const auto next = static_cast<unsigned char>(literal[at]);
            if (next == byte) {
                state.aux = static_cast<std::uint32_t>(i);
                state.pos = static_cast<std::uint32_t>(at + 1);
                if (literal.size() == at + 1) finishValue(state);
                return true;
            }
            if (next > byte) break;
        }
        return false;
    }
    case Kind::Number:
    case Kind::Integer: return stepNumber(state, node, byte);
    }
    return false;
}

bool JsonSchemaGrammar::stepNumber(State& state, const Node& node, unsigned char byte) const {
    const bool integer = node.kind == Kind::Integer;
    switch (state.phase) {
    case NumberStart:
        if (byte == '-') {
            state.phase = NumberMinus;
            return true;
        }
        [[fallthrough]];
    case NumberMinus:
        if (byte == '0') {
            state.phase = NumberZero;
            return true;
        }
        if (byte >= '1' && byte <= '9') {
            state.phase = NumberInteger;
            state.pos = 1;
            return true;
        }
        return false;
    case NumberZero:
    case NumberInteger:
        if (isDigit(byte) && state.phase == NumberInteger && state.pos < limits_.maxIntegerDigits) {
            ++state.pos;
            return true;
        }
        if (!integer && byte == '.') {
            state.phase = NumberDot;
            return true;
        }
        if (!integer && (byte == 'e' || byte == 'E')) {
            state.phase = NumberExponent;
            return true;
        }
        break;
    case NumberDot:
        if (!isDigit(byte)) return false;
        state.phase = NumberFraction;
        state.pos = 1;
        return true;
    case NumberFraction:
        if (isDigit(byte) && state.pos < limits_.maxFractionDigits) {
            ++state.pos;
            return true;
        }
        if (byte == 'e' || byte == 'E') {
            state.phase = NumberExponent;
            return true;
        }
        break;
    case NumberExponent:
        if (byte == '+' || byte == '-') {
            state.phase = NumberExponentSign;
            return true;
        }
        [[fallthrough]];
    case NumberExponentSign:
        if (!isDigit(byte)) return false;
        state.phase = NumberExponentDigits;
        state.pos = 1;
        return true;
    case NumberExponentDigits:
        if (isDigit(byte) && state.pos < limits_.maxExponentDigits) {
            ++state.pos;
            return true;
        }
        break;
    default: return false;
    }
    // The number is whole and this byte is not part of it: it belongs to what follows.
    finishValue(state);
    return step(state, byte);
}

bool JsonSchemaGrammar::stepString(State& state, unsigned char byte) const {
    const std::uint32_t room = limits_.maxStringBytes;
    switch (state.phase) {
    case StringOpen:
        if (byte != '"') return false;
        state.phase = StringText;
        state.pos = 0;
        state.sub = 0;
        return true;
    case StringText: {
        if (state.sub != 0) {
            const int next = utf8Step(state.sub, byte);
            if (next < 0) return false;
            state.sub = static_cast<std::uint8_t>(next);
            ++state.pos;
            return true;
        }
        if (byte == '"') {
            finishValue(state);
            return true;
        }
        if (byte == '\\') {
            if (state.pos + 2 > room) return false;
            ++state.pos;
            state.phase = StringEscape;
            return true;
        }
        if (byte < 0x20) return false;
        const int next = utf8Step(0, byte);
        if (next < 0 || state.pos + utf8CharacterLength(next) > room) return false;
        state.sub = static_cast<std::uint8_t>(next);
        ++state.pos;
        return true;
    }
    case StringEscape:
        switch (byte) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            ++state.pos;
            state.phase = StringText;
            return true;
        case 'u':
            if (state.pos - 1 + kUnicodeEscapeRoom > room) return false;
            ++state.pos;
            state.phase = StringHex;
            state.sub = 0;
            state.aux = 0;
            return true;
        default: return false;
        }
    case StringHex: {
        const int digit = hexValue(byte);
        if (digit < 0) return false;
        const bool low = (state.aux & kLowSurrogateExpected) != 0;
        if (state.sub == 0 && low && digit != 0xD) return false;
        if (state.sub == 1) {
            const std::uint32_t first = state.aux & 0xF;
            if (low && digit < 0xC) return false;
            // A second half without a first one is not text.
            if (!low && first == 0xD && digit >= 0xC) return false;
        }
        state.aux = (state.aux & kLowSurrogateExpected) |
                    (((state.aux & 0xFFFF) << 4) | static_cast<std::uint32_t>(digit));
        ++state.pos;
        if (++state.sub == 4) {
            const std::uint32_t value = state.aux & 0xFFFF;
            state.sub = 0;
            state.aux = 0;
            state.phase = !low && value >= 0xD800 && value <= 0xDBFF ? StringLowBackslash : StringText;
        }
        return true;
    }
    case StringLowBackslash:
        if (byte != '\\') return false;
        ++state.pos;
        state.phase = StringLowU;
        return true;
    case StringLowU:
        if (byte != 'u') return false;
        ++state.pos;
        state.phase = StringHex;
        state.sub = 0;
        state.aux = kLowSurrogateExpected;
        return true;
    default: return false;
    }
}

} // namespace talvora
