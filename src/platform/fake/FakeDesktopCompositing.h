#pragma once

#include "platform/DesktopCompositing.h"

namespace talvora {

class FakeDesktopCompositing : public DesktopCompositing {
public:
    explicit FakeDesktopCompositing(bool compositing = true) : compositing_(compositing) {}

    bool isCompositing() const override { return compositing_; }
    Connection observeChanges(std::function<void(bool)> handler) const override {
        return changed_.connect(std::move(handler));
    }

    // A compositing manager starts (true) or goes away (false); reported only when that changes.
    void set(bool compositing) {
        if (compositing == compositing_) return;
        compositing_ = compositing;
        changed_.emit(compositing);
    }
    size_t observerCount() const { return changed_.connectionCount(); }

private:
    bool compositing_;
    mutable Signal<bool> changed_;
};

} // namespace talvora
