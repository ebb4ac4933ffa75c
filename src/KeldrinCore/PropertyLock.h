#pragma once

#include "KeldrinCore/UnfairLock.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

namespace talvora::keldrin {

// One value behind its own lock. Every read returns a copy taken under the lock and every write replaces
// the value under the lock; modify() copies out, lets the caller change the copy without the lock and
// writes it back (also when the caller throws), so two concurrent modifications can lose one of them.
// Copies of a wrapper get a fresh lock. Encoding is transparent: the wrapper encodes as its value.
template <class Value> class PropertyLock {
public:
    PropertyLock() = default;
    explicit PropertyLock(Value value) : value_(std::move(value)) {}
    PropertyLock(const PropertyLock& other) : value_(other.get()) {}
    PropertyLock& operator=(const PropertyLock& other) {
        if (this != &other) set(other.get());
        return *this;
    }

    Value get() const {
        return lock_->withLock([&] { return value_; });
    }
    void set(Value value) {
        lock_->withLock([&] { value_ = std::move(value); });
    }
    template <class Body> void modify(Body&& body) {
        Value copy = get();
        struct WriteBack {
            PropertyLock* self;
            Value* copy;
            ~WriteBack() { self->set(std::move(*copy)); }
        } writeBack{this, &copy};
        std::forward<Body>(body)(copy);
    }

private:
    // Held by pointer so that a const wrapper can still lock.
    std::unique_ptr<UnfairLock> lock_ = std::make_unique<UnfairLock>();
    Value value_{};
};

template <class Json, class Value> void to_json(Json& json, const PropertyLock<Value>& wrapper) {
    json = wrapper.get();
}

template <class Json, class Value> void from_json(const Json& json, PropertyLock<Value>& wrapper) {
    wrapper.set(json.template get<Value>());
}

} // namespace talvora::keldrin
