#pragma once

#include "platform/GlobalEventMonitor.h"

#include <memory>
#include <vector>

namespace talvora {

// Events the test plays by hand, delivered at once to every watcher.
class FakeGlobalEventMonitor : public GlobalEventMonitor {
public:
    Connection watchInput(InputHandler handler) override { return add(inputWatchers_, std::move(handler)); }
    Connection watchApplicationActivation(std::function<void(int)> handler) override {
        return add(activationWatchers_, std::move(handler));
    }
    Connection watchFrontWindowChanges(std::function<void()> handler) override {
        return add(frontWindowWatchers_, std::move(handler));
    }
    bool reportsApplicationActivation() const override { return activationReported; }

    // Script: false plays a desktop that does not say which window is active.
    bool activationReported = true;

    // Delivers the event; true when a watcher asked to swallow it.
    bool send(const UserInputEvent& event) {
        bool swallowed = false;
        for (const auto& watcher : std::vector(*inputWatchers_))
            if ((*watcher)(event)) swallowed = true;
        return swallowed;
    }
    bool send(UserInputEvent::Kind kind, std::uint16_t keyCode = 0, std::set<std::uint16_t> held = {},
              bool inOwnWindow = false) {
        return send(UserInputEvent{kind, keyCode, std::move(held), inOwnWindow});
    }
    void activate(int processIdentifier) {
        for (const auto& watcher : std::vector(*activationWatchers_)) (*watcher)(processIdentifier);
    }

    // The window in front changed its title, or another window of its application came forward.
    void changeFrontWindow() {
        for (const auto& watcher : std::vector(*frontWindowWatchers_)) (*watcher)();
    }

    size_t inputWatchCount() const { return inputWatchers_->size(); }
    size_t frontWindowWatchCount() const { return frontWindowWatchers_->size(); }
    size_t activationWatchCount() const { return activationWatchers_->size(); }

private:
    template <class F> using List = std::vector<std::shared_ptr<F>>;

    template <class F> static Connection add(const std::shared_ptr<List<F>>& list, F handler) {
        auto entry = std::make_shared<F>(std::move(handler));
        list->push_back(entry);
        std::weak_ptr<List<F>> weak = list;
        return Connection([weak, entry] {
            if (auto l = weak.lock()) std::erase(*l, entry);
        });
    }

    std::shared_ptr<List<InputHandler>> inputWatchers_ = std::make_shared<List<InputHandler>>();
    std::shared_ptr<List<std::function<void(int)>>> activationWatchers_ =
        std::make_shared<List<std::function<void(int)>>>();
    std::shared_ptr<List<std::function<void()>>> frontWindowWatchers_ =
        std::make_shared<List<std::function<void()>>>();
};

} // namespace talvora
