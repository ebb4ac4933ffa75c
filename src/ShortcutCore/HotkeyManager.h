#pragma once

#include "ShortcutCore/GlobalShortcutBackend.h"
#include "ShortcutCore/ShortcutConfiguration.h"
#include "ShortcutCore/ShortcutMatcher.h"
#include "foundation/Lifetime.h"
#include "foundation/Result.h"

#include <functional>
#include <optional>

namespace talvora {

// Joins the dictation shortcut engine: runs every input event of its backend through the matcher
// against the current configuration and publishes the resulting shortcut events; forwards the cancel
// key and the mouse button to its owner. Main thread only; the callbacks run inside the backend's
// event handling and must not block.
class HotkeyManager {
public:
    // The backend must outlive the manager.
    explicit HotkeyManager(GlobalShortcutBackend& backend);
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    std::function<void(ShortcutEvent)> onShortcutEvent;
    // True: the cancel key was used (swallow it).
    std::function<bool()> onCancelKeyPressed;
    // True: swallow the mouse event.
    std::function<bool(bool isDown)> onMouseButtonEvent;

    // Stops, then starts the backend with the configuration (its cancel key when that is a key binding,
    // else Esc) and, when given, the mouse button to watch. A start on a running manager restarts it
    // from a clean state. On failure the manager is left stopped with an empty state; the configuration
    // stays stored.
    Result<void, GlobalShortcutBackendError> start(const ShortcutConfiguration& configuration,
                                                   std::optional<int> mouseButtonNumber);
    // Stops the backend. Whatever shortcut was active is reported as deactivated first (a hold
    // dictation whose key is still down ends). Harmless when not running.
    void stop();

    bool isRunning() const { return running_; }
    const ShortcutConfiguration& configuration() const { return configuration_; }
    const ShortcutInputState& inputState() const { return inputState_; }

private:
    ShortcutConsumeDecision handleInputEvent(const ShortcutInputEvent& event);

    GlobalShortcutBackend& backend_;
    ShortcutConfiguration configuration_ = ShortcutConfiguration::standard();
    ShortcutInputState inputState_;
    bool running_ = false;
    Lifetime lifetime_;
};

} // namespace talvora
