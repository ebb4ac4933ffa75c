#include "foundation/Value.h"

#include <cmath>

namespace talvora {

Value Value::stringArray(const std::vector<std::string>& strings) {
    ValueArray array;
    array.reserve(strings.size());
    for (const auto& s : strings) array.emplace_back(s);
    return Value(std::move(array));
}

std::optional<bool> Value::asBool() const {
    if (auto* b = std::get_if<bool>(&storage_)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> Value::asInt() const {
    if (auto* i = std::get_if<std::int64_t>(&storage_)) return *i;
    return std::nullopt;
}

std::optional<double> Value::asDouble() const {
    if (auto* d = std::get_if<double>(&storage_)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*i);
    return std::nullopt;
}

const std::string* Value::asString() const { return std::get_if<std::string>(&storage_); }
const Data* Value::asData() const { return std::get_if<Data>(&storage_); }

std::optional<Date> Value::asDate() const {
    if (auto* d = std::get_if<Date>(&storage_)) return *d;
    return std::nullopt;
}

const ValueArray* Value::asArray() const { return std::get_if<ValueArray>(&storage_); }
const ValueDictionary* Value::asDictionary() const { return std::get_if<ValueDictionary>(&storage_); }

std::optional<std::vector<std::string>> Value::asStringArray() const {
    auto* array = asArray();
    if (!array) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(array->size());
    for (const auto& v : *array) {
        auto* s = v.asString();
        if (!s) return std::nullopt;
        out.push_back(*s);
    }
    return out;
}

bool Value::operator==(const Value& other) const {
    if (storage_.index() != other.storage_.index()) return false;
    // NaN equals NaN here: a stored value compared with itself must not look changed.
    if (auto* a = std::get_if<double>(&storage_)) {
        double b = std::get<double>(other.storage_);
        return *a == b || (std::isnan(*a) && std::isnan(b));
    }
    return storage_ == other.storage_;
}

} // namespace talvora
