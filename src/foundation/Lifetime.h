#pragma once

#include <memory>
#include <utility>

namespace talvora {

// Lets callbacks hold their owner "weakly": a guarded callback does nothing once the owner is gone.
// Owner and callbacks must run on the same thread (the main thread, for the controllers).
class Lifetime {
public:
    Lifetime() : token_(std::make_shared<char>(0)) {}
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    template <class F> auto guard(F fn) const {
        return [weak = std::weak_ptr<char>(token_), fn = std::move(fn)](auto&&... args) mutable {
            if (weak.lock()) fn(std::forward<decltype(args)>(args)...);
        };
    }
    std::weak_ptr<void> token() const { return token_; }

private:
    std::shared_ptr<char> token_;
};

} // namespace talvora
