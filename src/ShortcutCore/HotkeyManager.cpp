#include "ShortcutCore/HotkeyManager.h"

#include <memory>

namespace talvora {

HotkeyManager::HotkeyManager(GlobalShortcutBackend& backend) : backend_(backend) {}

HotkeyManager::~HotkeyManager() { stop(); }

Result<void, GlobalShortcutBackendError> HotkeyManager::start(const ShortcutConfiguration& configuration,
                                                              std::optional<int> mouseButtonNumber) {
    stop();
    configuration_ = configuration;

    // The backend may outlive a call into a destroyed manager only through these: they hold it weakly.
    std::weak_ptr<void> alive = lifetime_.token();
    GlobalShortcutBackendHandlers handlers;
    handlers.onInputEvent = [this, alive](const ShortcutInputEvent& event) {
        if (alive.expired()) return ShortcutConsumeDecision::Passthrough;
        return handleInputEvent(event);
    };
    handlers.onCancelKeyPressed = [this, alive] {
        if (alive.expired() || !onCancelKeyPressed) return false;
        return onCancelKeyPressed();
    };
    handlers.onMouseButtonEvent = [this, alive](bool isDown) {
        if (alive.expired() || !onMouseButtonEvent) return false;
        return onMouseButtonEvent(isDown);
    };

    // Only key bindings can be a cancel key; a disabled or modifier-key cancel binding leaves Esc as the
    // key, and whether anything is cancelled stays the owner's answer.
    auto started = backend_.start(configuration_.cancelKeyBinding(), mouseButtonNumber, std::move(handlers));
    if (!started) {
        inputState_ = ShortcutInputState{};
        return started;
    }
    running_ = true;
    return {};
}

void HotkeyManager::stop() {
    backend_.stop();
    if (running_) {
        // The backend no longer reports anything: release whatever the matcher still holds.
        handleInputEvent(ShortcutInputEvent::backendReset());
        running_ = false;
    }
    inputState_ = ShortcutInputState{};
}

ShortcutConsumeDecision HotkeyManager::handleInputEvent(const ShortcutInputEvent& event) {
    ShortcutMatchResult result = ShortcutMatcher::reduce(inputState_, event, configuration_);
    inputState_ = std::move(result.state);
    for (ShortcutEvent emitted : result.emittedEvents)
        if (onShortcutEvent) onShortcutEvent(emitted);
    return result.consumeDecision;
}

} // namespace talvora
