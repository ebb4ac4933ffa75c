#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace talvora {

// Errors are values: a Result holds either a value or an error. Small stand-in for std::expected,
// which our compiler does not ship yet.
template <class E> struct Failure { E error; };

template <class E> Failure<std::decay_t<E>> fail(E&& error) { return {std::forward<E>(error)}; }

template <class T, class E = std::string> class Result {
public:
    Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
    template <class F>
    Result(Failure<F> failure) : storage_(std::in_place_index<1>, E(std::move(failure.error))) {}

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(storage_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(storage_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(storage_));
    }
    const E& error() const {
        assert(!ok());
        return std::get<1>(storage_);
    }
    T valueOr(T fallback) const { return ok() ? std::get<0>(storage_) : std::move(fallback); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> storage_;
};

// A Result with no value: success or an error.
template <class E> class Result<void, E> {
public:
    Result() = default;
    template <class F> Result(Failure<F> failure) : error_(E(std::move(failure.error))), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E& error() const {
        assert(failed_);
        return error_;
    }

private:
    E error_{};
    bool failed_ = false;
};

using Status = Result<void, std::string>;

} // namespace talvora
