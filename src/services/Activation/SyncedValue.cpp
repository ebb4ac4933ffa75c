#include "services/Activation/SyncedValue.h"

#include "foundation/SettingsStore.h"

#include <array>
#include <cmath>
#include <limits>

namespace talvora {

namespace {

constexpr std::array<const char*, 5> kKindNames{"string", "bool", "int", "double", "data"};

std::optional<std::int64_t> integerOf(const Json& number) {
    if (number.is_number_integer() && !number.is_number_unsigned()) return number.get<std::int64_t>();
    if (number.is_number_unsigned()) {
        auto value = number.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (number.is_number_float()) {
        // Another encoder may write a whole number as 3.0.
        double value = number.get<double>();
        if (!std::isfinite(value) || std::trunc(value) != value || value < -9.2233720368547758e18 ||
            value >= 9.2233720368547758e18)
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

} // namespace

std::optional<SyncedValue> SyncedValue::fromDefaultsValue(const Value& value) {
    switch (value.type()) {
    case Value::Type::Bool: return boolean(*value.asBool());
    case Value::Type::Int: return integer(*value.asInt());
    case Value::Type::Double: return number(*value.asDouble());
    case Value::Type::String: return string(*value.asString());
    case Value::Type::Data: return data(*value.asData());
    case Value::Type::Date:
    case Value::Type::Array:
    case Value::Type::Dictionary: return std::nullopt;
    }
    return std::nullopt;
}

void SyncedValue::write(SettingsStore& defaults, const std::string& key) const {
    std::visit([&](const auto& v) { defaults.set(key, Value(v)); }, storage_);
}

std::optional<bool> SyncedValue::asBool() const {
    if (auto v = std::get_if<bool>(&storage_)) return *v;
    return std::nullopt;
}

std::optional<std::int64_t> SyncedValue::asInt() const {
    if (auto v = std::get_if<std::int64_t>(&storage_)) return *v;
    return std::nullopt;
}

std::optional<double> SyncedValue::asDouble() const {
    if (auto v = std::get_if<double>(&storage_)) return *v;
    return std::nullopt;
}

std::optional<OrderedJson> SyncedValue::toJson() const {
    OrderedJson inner = OrderedJson::object();
    switch (kind()) {
    case Kind::String: inner["_0"] = *asString(); break;
    case Kind::Bool: inner["_0"] = *asBool(); break;
    case Kind::Int: inner["_0"] = *asInt(); break;
    case Kind::Double:
        if (!std::isfinite(*asDouble())) return std::nullopt;
        inner["_0"] = *asDouble();
        break;
    case Kind::Data: inner["_0"] = json::base64Encode(*asData()); break;
    }
    OrderedJson outer = OrderedJson::object();
    outer[kKindNames[static_cast<size_t>(kind())]] = std::move(inner);
    return outer;
}

Result<SyncedValue> SyncedValue::fromJson(const Json& json) {
    if (!json.is_object()) return fail(std::string("Expected an object holding one synced value."));
    std::optional<size_t> found;
    size_t named = 0;
    for (size_t i = 0; i < kKindNames.size(); ++i) {
        if (json.contains(kKindNames[i])) {
            found = i;
            ++named;
        }
    }
    if (named != 1) return fail(std::string("Invalid number of keys found, expected one."));
    const char* name = kKindNames[*found];
    const Json& inner = json.at(name);
    if (!inner.is_object() || !inner.contains("_0"))
        return fail(std::string("The synced ") + name + " value has no \"_0\" member.");
    const Json& v = inner.at("_0");
    auto mismatch = [name] { return fail(std::string("The synced ") + name + " value has the wrong type."); };
    switch (static_cast<Kind>(*found)) {
    case Kind::String:
        if (!v.is_string()) return mismatch();
        return string(v.get<std::string>());
    case Kind::Bool:
        if (!v.is_boolean()) return mismatch();
        return boolean(v.get<bool>());
    case Kind::Int: {
        auto integerValue = integerOf(v);
        if (!integerValue) return mismatch();
        return integer(*integerValue);
    }
    case Kind::Double:
        if (!v.is_number()) return mismatch();
        return number(v.get<double>());
    case Kind::Data: {
        if (!v.is_string()) return mismatch();
        auto bytes = json::base64Decode(v.get_ref<const std::string&>());
        if (!bytes) return fail(std::string("The synced data value is not Base64 text."));
        return data(std::move(*bytes));
    }
    }
    return mismatch();
}

} // namespace talvora
