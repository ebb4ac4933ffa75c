#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace talvora {

// A subscription. Destroying it (or calling disconnect) stops delivery, so a callback never outlives
// the object that installed it. release() keeps the subscription for the life of the signal.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    Connection(Connection&& other) noexcept : disconnect_(std::exchange(other.disconnect_, nullptr)) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            disconnect();
            disconnect_ = std::exchange(other.disconnect_, nullptr);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { disconnect(); }

    void disconnect() {
        if (auto fn = std::exchange(disconnect_, nullptr)) fn();
    }
    void release() { disconnect_ = nullptr; }
    bool connected() const { return static_cast<bool>(disconnect_); }

private:
    std::function<void()> disconnect_;
};

// Many listeners, called in the order they connected. Safe to connect, disconnect and emit from any
// thread; slots run on the emitting thread, outside the lock, and may disconnect themselves.
template <class... Args> class Signal {
public:
    Signal() : state_(std::make_shared<State>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Connection connect(std::function<void(Args...)> slot) {
        auto entry = std::make_shared<Slot>(std::move(slot));
        {
            std::lock_guard lock(state_->mutex);
            state_->slots.push_back(entry);
        }
        std::weak_ptr<State> weakState = state_;
        std::weak_ptr<Slot> weakEntry = entry;
        return Connection([weakState, weakEntry] {
            auto state = weakState.lock();
            auto e = weakEntry.lock();
            if (!state || !e) return;
            std::lock_guard lock(state->mutex);
            e->active = false;
            std::erase(state->slots, e);
        });
    }

    void emit(Args... args) const {
        std::vector<std::shared_ptr<Slot>> slots;
        {
            std::lock_guard lock(state_->mutex);
            slots = state_->slots;
        }
        for (auto& slot : slots) {
            if (slot->active) slot->fn(args...);
        }
    }

    size_t connectionCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->slots.size();
    }

private:
    struct Slot {
        explicit Slot(std::function<void(Args...)> f) : fn(std::move(f)) {}
        std::function<void(Args...)> fn;
        std::atomic<bool> active{true};
    };
    struct State {
        std::mutex mutex;
        std::vector<std::shared_ptr<Slot>> slots;
    };
    std::shared_ptr<State> state_;
};

// A published property: its value plus a signal fired on every assignment (also when the value does
// not change, as the settings handlers expect). Owned and used on one thread.
template <class T> class Published {
public:
    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }

    void set(T value) {
        value_ = std::move(value);
        changed_.emit(value_);
    }
    // Sets without notifying: for loading a value at construction.
    void setSilently(T value) { value_ = std::move(value); }

    // Subscribes; with `fireNow` the slot also runs once at once with the current value.
    [[nodiscard]] Connection observe(std::function<void(const T&)> slot, bool fireNow = false) {
        auto connection = changed_.connect(slot);
        if (fireNow) slot(value_);
        return connection;
    }

private:
    T value_{};
    Signal<const T&> changed_;
};

} // namespace talvora
