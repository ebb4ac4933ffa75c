#pragma once

#include "ShortcutCore/KeyInputEvent.h"
#include "ShortcutCore/ModifierKeyEventState.h"
#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutKeyCode.h"
#include "platform/LocalInputMonitors.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora::testing {

// A keyboard typing into a window's local monitors, keeping the held modifier keys like the window
// layer does.
class TestKeyboard {
public:
    explicit TestKeyboard(LocalInputMonitors& monitors) : monitors_(monitors) {}

    bool press(KeyCode code, std::string characters = {}, bool repeat = false) {
        if (ShortcutBinding::isModifierKeyCode(code)) {
            held_.insert(code);
            return flags(code);
        }
        KeyInputEvent event{KeyInputEvent::Type::KeyDown, code, ModifierKeyEventState::flags(held_), repeat,
                            std::move(characters)};
        return monitors_.deliverKey(event);
    }
    bool release(KeyCode code) {
        if (ShortcutBinding::isModifierKeyCode(code)) {
            held_.erase(code);
            return flags(code);
        }
        KeyInputEvent event{KeyInputEvent::Type::KeyUp, code, ModifierKeyEventState::flags(held_), false, {}};
        return monitors_.deliverKey(event);
    }
    bool tap(KeyCode code, std::string characters = {}) {
        const bool swallowed = press(code, characters);
        release(code);
        return swallowed;
    }

private:
    bool flags(KeyCode code) {
        KeyInputEvent event{
            KeyInputEvent::Type::FlagsChanged, code, ModifierKeyEventState::flags(held_), false, {}};
        return monitors_.deliverKey(event);
    }

    LocalInputMonitors& monitors_;
    KeyCodeSet held_;
};

} // namespace talvora::testing
