#pragma once

#include "platform/GlobalInputSource.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace talvora {

// A scriptable global input source: the test feeds raw events (send, press, release) and interruptions
// and reads what the owner started it with. Handlers run synchronously on the caller's thread.
class FakeGlobalInputSource : public GlobalInputSource {
public:
    // Script.
    std::optional<std::string> failStartWith; // every start fails with this reason while set
    std::set<std::uint16_t> heldKeys;         // what heldKeyCodes() reads while running
    bool keyboardReadable = true;             // false: heldKeyCodes() reads nothing
    std::optional<double> healthCheckDelay = 4.0; // what nextHealthCheck() answers while running

    // Observed.
    int starts = 0; // every call, failed ones included
    int stops = 0;  // stops of a running source
    int healthChecks = 0;
    GlobalInputGrabs grabs; // of the last successful start

    Result<void, std::string> start(const GlobalInputGrabs& requested, EventHandler onEvent,
                                    InterruptionHandler onInterrupted) override {
        stop();
        ++starts;
        if (failStartWith) return fail(*failStartWith);
        grabs = requested;
        handlers_ = std::make_shared<Handlers>(Handlers{std::move(onEvent), std::move(onInterrupted)});
        return {};
    }
    void stop() override {
        if (handlers_) ++stops;
        handlers_.reset();
    }
    bool isRunning() const override { return handlers_ != nullptr; }
    std::optional<std::set<std::uint16_t>> heldKeyCodes() const override {
        if (!isRunning() || !keyboardReadable) return std::nullopt;
        return heldKeys;
    }
    bool checkHealth() override {
        ++healthChecks;
        return isRunning();
    }
    std::optional<double> nextHealthCheck() const override {
        return isRunning() ? healthCheckDelay : std::nullopt;
    }

    // Feeds one event as the real source would; PassThrough when not running.
    GlobalInputDecision send(const GlobalInputEvent& event) {
        auto handlers = handlers_; // the handler may stop the source
        if (!handlers || !handlers->onEvent) return GlobalInputDecision::PassThrough;
        return handlers->onEvent(event);
    }
    GlobalInputDecision press(std::uint16_t keyCode, std::set<std::uint16_t> heldModifiers = {},
                              bool isRepeat = false) {
        return send(GlobalInputEvent::key(keyCode, true, std::move(heldModifiers), isRepeat));
    }
    GlobalInputDecision release(std::uint16_t keyCode, std::set<std::uint16_t> heldModifiers = {}) {
        return send(GlobalInputEvent::key(keyCode, false, std::move(heldModifiers)));
    }
    // The source stops on its own, as when its connection is lost.
    void interrupt(const std::string& reason = "connection lost") {
        auto handlers = std::exchange(handlers_, nullptr);
        if (handlers && handlers->onInterrupted) handlers->onInterrupted(reason);
    }

private:
    struct Handlers {
        EventHandler onEvent;
        InterruptionHandler onInterrupted;
    };
    std::shared_ptr<Handlers> handlers_;
};

} // namespace talvora
