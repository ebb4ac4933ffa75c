#include "foundation/Json.h"

#include "foundation/JsonReader.h"

#include <cmath>
#include <limits>

namespace talvora::json {

// Within the default limits: a text nested beyond any format we read is refused too (see JsonReader.h).
std::optional<Json> parse(std::string_view text) { return parse(text, Limits{}); }

std::optional<OrderedJson> parseOrdered(std::string_view text) { return parseOrdered(text, Limits{}); }

bool nestedDeeperThan(const Json& value, size_t limit) {
    std::vector<std::pair<const Json*, size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > limit) return true;
        if (node->is_structured())
            for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

std::string encodeCompact(const OrderedJson& value) {
    std::string text = value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    // Escape "/" outside and inside strings alike: a "/" only occurs inside strings in JSON text.
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

namespace {

bool isReservedSingleKeyObject(const Json& object) {
    if (!object.is_object() || object.size() != 1) return false;
    const std::string& key = object.begin().key();
    return !key.empty() && key[0] == '$';
}

} // namespace

Json fromValue(const Value& value) {
    switch (value.type()) {
    case Value::Type::Bool: return *value.asBool();
    case Value::Type::Int: return *value.asInt();
    case Value::Type::Double: {
        double d = *value.asDouble();
        if (std::isnan(d)) return Json{{"$double", "nan"}};
        if (std::isinf(d)) return Json{{"$double", d > 0 ? "inf" : "-inf"}};
        return d;
    }
    case Value::Type::String: return *value.asString();
    case Value::Type::Data: return Json{{"$data", base64Encode(*value.asData())}};
    case Value::Type::Date: return Json{{"$date", value.asDate()->secondsSince1970}};
    case Value::Type::Array: {
        Json array = Json::array();
        for (const auto& element : *value.asArray()) array.push_back(fromValue(element));
        return array;
    }
    case Value::Type::Dictionary: {
        Json object = Json::object();
        for (const auto& [k, v] : *value.asDictionary()) object[k] = fromValue(v);
        if (isReservedSingleKeyObject(object)) return Json{{"$dict", std::move(object)}};
        return object;
    }
    }
    return nullptr;
}

std::optional<Value> toValue(const Json& j) {
    switch (j.type()) {
    case Json::value_t::boolean: return Value(j.get<bool>());
    case Json::value_t::number_integer: return Value(j.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return Value(static_cast<std::int64_t>(u));
    }
    case Json::value_t::number_float: return Value(j.get<double>());
    case Json::value_t::string: return Value(j.get<std::string>());
    case Json::value_t::array: {
        ValueArray array;
        array.reserve(j.size());
        for (const auto& element : j) {
            auto v = toValue(element);
            if (!v) return std::nullopt;
            array.push_back(std::move(*v));
        }
        return Value(std::move(array));
    }
    case Json::value_t::object: {
        if (isReservedSingleKeyObject(j)) {
            const std::string& key = j.begin().key();
            const Json& inner = j.begin().value();
            if (key == "$data" && inner.is_string()) {
                auto data = base64Decode(inner.get<std::string>());
                if (!data) return std::nullopt;
                return Value(std::move(*data));
            }
            if (key == "$date" && inner.is_number()) return Value(Date{inner.get<double>()});
            if (key == "$double" && inner.is_string()) {
                const auto& s = inner.get_ref<const std::string&>();
                if (s == "nan") return Value(std::numeric_limits<double>::quiet_NaN());
                if (s == "inf") return Value(std::numeric_limits<double>::infinity());
                if (s == "-inf") return Value(-std::numeric_limits<double>::infinity());
                return std::nullopt;
            }
            if (key == "$dict" && inner.is_object()) {
                ValueDictionary dict;
                for (auto it = inner.begin(); it != inner.end(); ++it) {
                    auto v = toValue(it.value());
                    if (!v) return std::nullopt;
                    dict.emplace(it.key(), std::move(*v));
                }
                return Value(std::move(dict));
            }
            return std::nullopt;
        }
        ValueDictionary dict;
        for (auto it = j.begin(); it != j.end(); ++it) {
            auto v = toValue(it.value());
            if (!v) return std::nullopt;
            dict.emplace(it.key(), std::move(*v));
        }
        return Value(std::move(dict));
    }
    default: return std::nullopt;
    }
}

namespace {
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Index(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
} // namespace

std::string base64Encode(const Data& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += kBase64Alphabet[(n >> 6) & 63];
        out += kBase64Alphabet[n & 63];
    }
    if (i < data.size()) {
        std::uint32_t n = data[i] << 16;
        bool two = i + 1 < data.size();
        if (two) n |= data[i + 1] << 8;
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += two ? kBase64Alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Data> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Data out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++padding;
            } else {
                if (padding) return std::nullopt; // data after padding
                v[k] = base64Index(c);
                if (v[k] < 0) return std::nullopt;
            }
        }
        std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

std::optional<std::string> stringField(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<bool> boolField(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

} // namespace talvora::json
