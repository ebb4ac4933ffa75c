#pragma once

#include <memory>

namespace talvora::keldrin {

// A non-owning reference that closures running on other threads may capture without keeping the object
// alive; value() is empty once the object is gone.
template <class T> class WeakSendableWrapper {
public:
    WeakSendableWrapper() = default;
    explicit WeakSendableWrapper(const std::shared_ptr<T>& value) : value_(value) {}

    std::shared_ptr<T> value() const { return value_.lock(); }
    void setValue(const std::shared_ptr<T>& value) { value_ = value; }

private:
    std::weak_ptr<T> value_;
};

} // namespace talvora::keldrin
