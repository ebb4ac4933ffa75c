#pragma once

#include "platform/GlobalPointer.h"

#include <memory>
#include <vector>

namespace talvora {

// A pointer the test moves and clicks by hand.
class FakeGlobalPointer : public GlobalPointer {
public:
    std::optional<ScreenPoint> location;

    std::optional<ScreenPoint> position() const override { return location; }

    Connection watch(std::function<void()> moved, std::function<void()> leftButtonPressed) override {
        auto watcher = std::make_shared<Watcher>(Watcher{std::move(moved), std::move(leftButtonPressed)});
        watchers_->push_back(watcher);
        std::weak_ptr<std::vector<std::shared_ptr<Watcher>>> list = watchers_;
        return Connection([list, watcher] {
            if (auto l = list.lock()) std::erase(*l, watcher);
        });
    }

    // Moves the pointer and tells every watcher (nothing new when it is already there).
    void moveTo(double x, double y) {
        const ScreenPoint to{x, y};
        if (location == to) return;
        location = to;
        for (const auto& w : snapshot())
            if (w->moved) w->moved();
    }
    // A left-button press where the pointer is.
    void pressLeft() {
        for (const auto& w : snapshot())
            if (w->pressed) w->pressed();
    }
    // How many watches are open: the real pointer polls the desktop only while this is above 0.
    size_t watchCount() const { return watchers_->size(); }

private:
    struct Watcher {
        std::function<void()> moved;
        std::function<void()> pressed;
    };
    std::vector<std::shared_ptr<Watcher>> snapshot() const { return *watchers_; }
    std::shared_ptr<std::vector<std::shared_ptr<Watcher>>> watchers_ =
        std::make_shared<std::vector<std::shared_ptr<Watcher>>>();
};

} // namespace talvora
