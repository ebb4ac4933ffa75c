#pragma once

#include "ShortcutCore/GlobalShortcutBackend.h"
#include "ShortcutCore/ShortcutBinding.h"

#include <optional>
#include <utility>
#include <vector>

namespace talvora {

// A scriptable global shortcut backend. It keeps the handlers of a successful start, records every
// start and stop, and lets a test deliver events down each road the way a real backend routes them.
class FakeGlobalShortcutBackend : public GlobalShortcutBackend {
public:
    struct StartCall {
        ShortcutBinding cancelBinding;
        std::optional<int> mouseButtonNumber;
    };

    std::vector<StartCall> starts;
    int stops = 0;
    // The error the next start() fails with (cleared by that start).
    std::optional<GlobalShortcutBackendError> nextStartError;
    // The handlers while running; empty otherwise.
    GlobalShortcutBackendHandlers handlers;
    bool running = false;
    ShortcutBinding cancelBinding = ShortcutBinding::defaultCancel();
    std::optional<int> mouseButtonNumber;

    Result<void, GlobalShortcutBackendError> start(const ShortcutBinding& cancel,
                                                   std::optional<int> mouseButton,
                                                   GlobalShortcutBackendHandlers newHandlers) override {
        tearDown();
        starts.push_back({cancel, mouseButton});
        if (newHandlers.onInputEvent) newHandlers.onInputEvent(ShortcutInputEvent::backendReset());
        if (auto error = std::exchange(nextStartError, std::nullopt)) return fail(*error);
        handlers = std::move(newHandlers);
        cancelBinding = cancel;
        mouseButtonNumber = mouseButton;
        running = true;
        return {};
    }

    void stop() override {
        ++stops;
        tearDown();
    }

    // ---- Delivering events (nothing happens while stopped) ----

    // One input event straight to the matcher road; Passthrough when nobody listens.
    ShortcutConsumeDecision send(const ShortcutInputEvent& event) {
        if (!handlers.onInputEvent) return ShortcutConsumeDecision::Passthrough;
        return handlers.onInputEvent(event);
    }

    // A modifier key went down or up. True when swallowed.
    bool modifier(KeyCode keyCode, bool isDown) {
        return send(ShortcutInputEvent::modifierChanged(keyCode, isDown)) == ShortcutConsumeDecision::Consume;
    }

    // An ordinary key went down, routed as a real backend does: the cancel road first, else a modifier
    // snapshot and the key change to the matcher. True when swallowed.
    bool keyDown(KeyCode keyCode, const KeyCodeSet& heldModifiers, bool isRepeat = false) {
        if (!running) return false;
        if (ShortcutBinding::cancelKeyMatches(cancelBinding, keyCode, heldModifiers)) {
            ++cancelRoadHits;
            if (isRepeat || !handlers.onCancelKeyPressed) return false;
            return handlers.onCancelKeyPressed();
        }
        return routeToMatcher(keyCode, heldModifiers, true, isRepeat);
    }

    bool keyUp(KeyCode keyCode, const KeyCodeSet& heldModifiers) {
        if (!running) return false;
        return routeToMatcher(keyCode, heldModifiers, false, false);
    }

    // The extra mouse button; nothing when no button is watched or it is another one.
    std::optional<bool> mouseButton(int buttonNumber, bool isDown) {
        if (!running || mouseButtonNumber != buttonNumber || !handlers.onMouseButtonEvent)
            return std::nullopt;
        return handlers.onMouseButtonEvent(isDown);
    }

    // Observation came back after a gap; `held` is every key held now.
    void recover(const KeyCodeSet& held) { send(ShortcutInputEvent::keyboardResynchronized(held)); }

    int cancelRoadHits = 0;

private:
    bool routeToMatcher(KeyCode keyCode, const KeyCodeSet& heldModifiers, bool isDown, bool isRepeat) {
        if (!handlers.onInputEvent) return false;
        const bool snapshot = handlers.onInputEvent(ShortcutInputEvent::modifierSnapshot(heldModifiers)) ==
                              ShortcutConsumeDecision::Consume;
        if (!handlers.onInputEvent) return snapshot;
        const bool key = handlers.onInputEvent(ShortcutInputEvent::keyChanged(keyCode, isDown, isRepeat)) ==
                         ShortcutConsumeDecision::Consume;
        return snapshot || key;
    }

    void tearDown() {
        running = false;
        handlers = {};
        mouseButtonNumber.reset();
    }
};

} // namespace talvora
