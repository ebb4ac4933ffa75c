#pragma once

#include "foundation/Date.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace talvora {

using Data = std::vector<std::uint8_t>;

class Value;
using ValueArray = std::vector<Value>;
using ValueDictionary = std::map<std::string, Value>;

// A typed property-list value: what a user-defaults key can hold. Types stay distinct (an Int is
// not a Double, Data is not a String) because the account sync and the stored forms depend on it.
class Value {
public:
    enum class Type { Bool, Int, Double, String, Data, Date, Array, Dictionary };

    Value(bool v) : storage_(v) {}
    Value(int v) : storage_(static_cast<std::int64_t>(v)) {}
    Value(std::int64_t v) : storage_(v) {}
    Value(double v) : storage_(v) {}
    Value(float v) : storage_(static_cast<double>(v)) {}
    Value(const char* v) : storage_(std::string(v)) {}
    Value(std::string v) : storage_(std::move(v)) {}
    Value(Data v) : storage_(std::move(v)) {}
    Value(Date v) : storage_(v) {}
    Value(ValueArray v) : storage_(std::move(v)) {}
    Value(ValueDictionary v) : storage_(std::move(v)) {}

    static Value stringArray(const std::vector<std::string>& strings);

    Type type() const { return static_cast<Type>(storage_.index()); }

    // Each accessor answers only for its own type (an Int also reads as a Double, losslessly).
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInt() const;
    std::optional<double> asDouble() const;
    const std::string* asString() const;
    const Data* asData() const;
    std::optional<Date> asDate() const;
    const ValueArray* asArray() const;
    const ValueDictionary* asDictionary() const;
    // An array whose elements are all strings.
    std::optional<std::vector<std::string>> asStringArray() const;

    bool operator==(const Value& other) const;

private:
    std::variant<bool, std::int64_t, double, std::string, Data, Date, ValueArray, ValueDictionary> storage_;
};

} // namespace talvora
