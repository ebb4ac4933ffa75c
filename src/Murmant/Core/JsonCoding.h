#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvora::murmant::coding {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Errors of reading an encoded record, one sentence each.
struct DecodingError {
    static constexpr const char* kDomain = "DecodingError";
    enum Code { KeyNotFound = 1, TypeMismatch = 2, DataCorrupted = 3, ValueNotFound = 4 };

    static Error keyNotFound(const std::string& key) {
        return Error(kDomain, KeyNotFound, "No value associated with key \"" + key + "\".");
    }
    static Error typeMismatch(const std::string& key, const std::string& expected) {
        return Error(kDomain, TypeMismatch, "Expected to decode " + expected + " for key \"" + key + "\".");
    }
    static Error valueNotFound(const std::string& key, const std::string& expected) {
        return Error(kDomain, ValueNotFound,
                     "Expected " + expected + " value for key \"" + key + "\" but found null.");
    }
    static Error dataCorrupted(std::string message) {
        return Error(kDomain, DataCorrupted, std::move(message));
    }
};

// A 32-bit float as the JSON number with the same shortest decimal form (0.2f is written as 0.2).
double jsonFloat(float value);

// One typed value; a wrong type is a type mismatch naming the key.
template <class T> Result<T, Error> decodeValue(const Json& value, const std::string& key);

template <> inline Result<bool, Error> decodeValue<bool>(const Json& value, const std::string& key) {
    if (!value.is_boolean()) return fail(DecodingError::typeMismatch(key, "Bool"));
    return value.get<bool>();
}

template <>
inline Result<std::string, Error> decodeValue<std::string>(const Json& value, const std::string& key) {
    if (!value.is_string()) return fail(DecodingError::typeMismatch(key, "String"));
    return value.get<std::string>();
}

template <> inline Result<int, Error> decodeValue<int>(const Json& value, const std::string& key) {
    if (value.is_number_integer()) {
        auto wide = value.get<std::int64_t>();
        if (wide < INT32_MIN || wide > INT32_MAX)
            return fail(DecodingError::dataCorrupted("Number does not fit in Int for key \"" + key + "\"."));
        return static_cast<int>(wide);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (std::trunc(d) == d && d >= INT32_MIN && d <= INT32_MAX) return static_cast<int>(d);
    }
    return fail(DecodingError::typeMismatch(key, "Int"));
}

template <> inline Result<float, Error> decodeValue<float>(const Json& value, const std::string& key) {
    if (!value.is_number()) return fail(DecodingError::typeMismatch(key, "Float"));
    return static_cast<float>(value.get<double>());
}

template <> inline Result<double, Error> decodeValue<double>(const Json& value, const std::string& key) {
    if (!value.is_number()) return fail(DecodingError::typeMismatch(key, "Double"));
    return value.get<double>();
}

template <class T> Result<std::vector<T>, Error> decodeArray(const Json& value, const std::string& key) {
    if (!value.is_array()) return fail(DecodingError::typeMismatch(key, "Array"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json& element : value) {
        auto item = decodeValue<T>(element, key);
        if (!item) return fail(item.error());
        out.push_back(std::move(item).value());
    }
    return out;
}

// A required member of an object.
template <class T> Result<T, Error> required(const Json& object, const std::string& key) {
    auto it = object.find(key);
    if (it == object.end()) return fail(DecodingError::keyNotFound(key));
    if (it->is_null()) return fail(DecodingError::valueNotFound(key, "non-null"));
    return decodeValue<T>(*it, key);
}

template <class T> Result<std::vector<T>, Error> requiredArray(const Json& object, const std::string& key) {
    auto it = object.find(key);
    if (it == object.end()) return fail(DecodingError::keyNotFound(key));
    return decodeArray<T>(*it, key);
}

// An optional member: missing or null is absent.
template <class T> Result<std::optional<T>, Error> optional(const Json& object, const std::string& key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<T>();
    auto value = decodeValue<T>(*it, key);
    if (!value) return fail(value.error());
    return std::optional<T>(std::move(value).value());
}

template <class T>
Result<std::optional<std::vector<T>>, Error> optionalArray(const Json& object, const std::string& key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::vector<T>>();
    auto value = decodeArray<T>(*it, key);
    if (!value) return fail(value.error());
    return std::optional<std::vector<T>>(std::move(value).value());
}

// An object that must be a JSON object.
inline Result<const Json*, Error> requireObject(const Json& value, const std::string& what) {
    if (!value.is_object()) return fail(DecodingError::typeMismatch(what, "Dictionary"));
    return &value;
}

} // namespace talvora::murmant::coding

// Assigns a decoded member, or leaves the calling function with the decoding error.
#define TALVORA_DECODE(target, expression)                                                                   \
    do {                                                                                                     \
        auto decoded_ = (expression);                                                                        \
        if (!decoded_) return ::talvora::fail(decoded_.error());                                             \
        (target) = std::move(decoded_).value();                                                              \
    } while (false)
