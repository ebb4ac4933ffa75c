#include "ShortcutCore/LocalShortcutCaptureBackend.h"

#include "ShortcutCore/ModifierKeyEventState.h"
#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutKeyCode.h"

namespace talvora {

void LocalShortcutCaptureBackend::start(std::uint64_t currentModifierFlags) {
    stop();
    if (currentModifierFlags & ModifierKeyEventState::kFunctionFlag)
        pressedModifierKeyCodes_.insert(ShortcutKeyCode::kFunction);
    capturing_ = true;
}

void LocalShortcutCaptureBackend::stop() {
    capturing_ = false;
    pressedModifierKeyCodes_.clear();
}

void LocalShortcutCaptureBackend::handleFlagsChanged(const KeyInputEvent& event) {
    if (!capturing_ || !ShortcutBinding::isModifierKeyCode(event.keyCode)) return;
    auto isDown = ModifierKeyEventState::isKeyDown(event);
    if (!isDown) return;
    if (*isDown)
        pressedModifierKeyCodes_.insert(event.keyCode);
    else
        pressedModifierKeyCodes_.erase(event.keyCode);
    if (onInputEvent) onInputEvent(ShortcutInputEvent::modifierChanged(event.keyCode, *isDown));
}

void LocalShortcutCaptureBackend::handleKeyDown(const KeyInputEvent& event) {
    if (!capturing_) return;
    if (!ShortcutBinding::isModifierKeyCode(event.keyCode) && onInputEvent) {
        // Our own Fn reading wins over the event's function flag, which some keyboards leave unset.
        const bool functionDown = pressedModifierKeyCodes_.contains(ShortcutKeyCode::kFunction);
        onInputEvent(ShortcutInputEvent::modifierSnapshot(
            ModifierKeyEventState::pressedModifierKeyCodes(event, functionDown)));
        if (onInputEvent) onInputEvent(ShortcutInputEvent::keyChanged(event.keyCode, true, event.isRepeat));
    }
    if (onKeyDownEvent) onKeyDownEvent(event);
}

} // namespace talvora
