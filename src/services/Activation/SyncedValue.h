#pragma once

#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace talvora {

class SettingsStore;

// One synced preference as it travels to the account service: a string, a Boolean, an integer, a
// double or bytes. The kind is kept from the user defaults, so a value pulled on another computer is
// stored back the way its owner reads it.
class SyncedValue {
public:
    enum class Kind { String, Bool, Int, Double, Data };

    static SyncedValue string(std::string value) { return SyncedValue(Storage(std::move(value))); }
    static SyncedValue boolean(bool value) { return SyncedValue(Storage(value)); }
    static SyncedValue integer(std::int64_t value) { return SyncedValue(Storage(value)); }
    static SyncedValue number(double value) { return SyncedValue(Storage(value)); }
    static SyncedValue data(Data value) { return SyncedValue(Storage(std::move(value))); }

    // What the user defaults hold for a key; nothing for a date, an array or a dictionary.
    static std::optional<SyncedValue> fromDefaultsValue(const Value& value);
    // Stores the value under `key` with its own kind.
    void write(SettingsStore& defaults, const std::string& key) const;

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    const std::string* asString() const { return std::get_if<std::string>(&storage_); }
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInt() const;
    std::optional<double> asDouble() const;
    const Data* asData() const { return std::get_if<Data>(&storage_); }

    // {"<kind>":{"_0":<value>}}, the bytes of data as standard Base64. Nothing for a double that is not
    // finite: JSON has no form for it.
    std::optional<OrderedJson> toJson() const;
    // Reads that form. Members not named after a kind are ignored; anything but exactly one kind
    // member, or a value of the wrong JSON type, is an error (its text says which).
    static Result<SyncedValue> fromJson(const Json& json);

    bool operator==(const SyncedValue&) const = default;

private:
    using Storage = std::variant<std::string, bool, std::int64_t, double, Data>;
    explicit SyncedValue(Storage storage) : storage_(std::move(storage)) {}
    Storage storage_;
};

} // namespace talvora
