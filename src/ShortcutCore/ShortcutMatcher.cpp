#include "ShortcutCore/ShortcutMatcher.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>

namespace talvora {

std::string_view toString(ShortcutEvent event) {
    switch (event) {
    case ShortcutEvent::HoldActivated: return "holdActivated";
    case ShortcutEvent::HoldDeactivated: return "holdDeactivated";
    case ShortcutEvent::ToggleActivated: return "toggleActivated";
    case ShortcutEvent::ToggleDeactivated: return "toggleDeactivated";
    case ShortcutEvent::CopyAgainTriggered: return "copyAgainTriggered";
    }
    return "?";
}

namespace {

// The roles the matcher looks at, in the order that breaks ties.
constexpr std::array kMatchedRoles{ShortcutRole::Hold, ShortcutRole::Toggle, ShortcutRole::CopyAgain};

bool bindingIsActive(const ShortcutBinding& binding, const ShortcutInputState& state,
                     const ShortcutConfiguration& configuration) {
    if (binding.kind == ShortcutBindingKind::Disabled) return false;
    if (!ShortcutBinding::modifiersFor(state.pressedModifierKeyCodes).contains(binding.modifiers))
        return false;
    if (binding.exactModifierKeyCodes && !ShortcutBinding::exactModifierKeyCodesMatch(
                                             state.pressedModifierKeyCodes, binding.exactModifierKeyCodes,
                                             configuration.permittedAdditionalExactMatchModifiers))
        return false;
    if (binding.kind == ShortcutBindingKind::ModifierKey)
        return state.pressedModifierKeyCodes.contains(binding.keyCode);
    return state.pressedKeyCodes.contains(binding.keyCode);
}

// Whether a change of this modifier key can matter to the binding.
bool modifierEventAffects(KeyCode keyCode, const ShortcutBinding& binding) {
    if (binding.keyCode == keyCode) return true;
    if (!ShortcutBinding::isModifierKeyCode(keyCode)) return false;
    if (binding.exactModifierKeyCodes) return true;
    auto bit = ShortcutBinding::modifierForKeyCode(keyCode);
    return bit && binding.modifiers.contains(*bit);
}

bool relevantToModifier(KeyCode keyCode, const ShortcutBinding& binding) {
    return binding.kind != ShortcutBindingKind::Disabled && modifierEventAffects(keyCode, binding);
}

bool relevantToKey(KeyCode keyCode, const ShortcutBinding& binding) {
    return binding.kind == ShortcutBindingKind::Key && binding.keyCode == keyCode;
}

// True when a binding relevant to the event is active in the state.
template <class Relevant>
bool shouldConsume(Relevant relevant, const ShortcutInputState& state,
                   const ShortcutConfiguration& configuration) {
    for (ShortcutRole role : kMatchedRoles) {
        const ShortcutBinding& binding = configuration.binding(role);
        if (relevant(binding) && bindingIsActive(binding, state, configuration)) return true;
    }
    return false;
}

ShortcutEvent activationEvent(ShortcutRole role) {
    switch (role) {
    case ShortcutRole::Hold: return ShortcutEvent::HoldActivated;
    case ShortcutRole::Toggle: return ShortcutEvent::ToggleActivated;
    default: return ShortcutEvent::CopyAgainTriggered;
    }
}

bool sameKey(const ShortcutBinding& a, const ShortcutBinding& b) {
    return a.isEnabled() && a.kind == b.kind && a.keyCode == b.keyCode;
}

bool& reportedActive(ShortcutInputState& state, ShortcutRole role) {
    switch (role) {
    case ShortcutRole::Hold: return state.holdIsActive;
    case ShortcutRole::Toggle: return state.toggleIsActive;
    default: return state.copyAgainIsActive;
    }
}

// Recomputes the three flags and reports the edges: activations most specific first, then
// deactivations least specific first; ties keep the order hold, toggle, paste again.
enum class InputCause {
    Keys,            // keys went down or up
    OtherKeyPressed, // the press of a key that is no part of the tap shortcut
    KeysUnknown,     // the backend lost track of the keyboard: nothing was let go by the user
};
std::vector<ShortcutEvent> updateActiveBindings(ShortcutInputState& state,
                                                const ShortcutConfiguration& configuration,
                                                InputCause cause = InputCause::Keys) {
    const bool otherKeyPressed = cause == InputCause::OtherKeyPressed;
    std::map<ShortcutRole, bool> active;
    for (ShortcutRole role : kMatchedRoles)
        active[role] = bindingIsActive(configuration.binding(role), state, configuration);

    // Set aside until its keys let it go.
    std::erase_if(state.setAside, [&](ShortcutRole role) { return !active[role]; });
    for (ShortcutRole role : state.setAside) active[role] = false;
    auto specificity = [&](ShortcutRole role) { return configuration.binding(role).specificity(); };
    // Gone active together with a more specific binding on its key: that one is what was pressed.
    const auto wasActive = [&](ShortcutRole role) {
        return reportedActive(state, role) || (role == ShortcutRole::Toggle && state.toggleAwaitsRelease);
    };
    std::vector<ShortcutRole> absorbed;
    for (ShortcutRole role : kMatchedRoles) {
        if (!active[role] || wasActive(role)) continue;
        for (ShortcutRole other : kMatchedRoles)
            if (other != role && active[other] && !wasActive(other) &&
                sameKey(configuration.binding(role), configuration.binding(other)) &&
                specificity(other) > specificity(role))
                absorbed.push_back(role);
    }
    for (ShortcutRole role : absorbed) {
        active[role] = false;
        state.setAside.insert(role);
    }

    // The tap shortcut on the hold's own key, completed during the hold by its modifiers: a tap once let
    // go, or no tap when another key joined them (the modifiers began another chord).
    bool tapped = false;
    if (state.toggleAwaitsRelease) {
        if (active[ShortcutRole::Toggle] && otherKeyPressed) {
            state.toggleAwaitsRelease = false;
            state.setAside.insert(ShortcutRole::Toggle);
        } else if (!active[ShortcutRole::Toggle]) {
            state.toggleAwaitsRelease = false;
            tapped = cause != InputCause::KeysUnknown;
        }
        active[ShortcutRole::Toggle] = false;
    } else if (active[ShortcutRole::Toggle] && !state.toggleIsActive && state.holdIsActive &&
               sameKey(configuration.hold, configuration.toggle)) {
        state.toggleAwaitsRelease = true;
        active[ShortcutRole::Toggle] = false;
    }

    std::vector<ShortcutRole> activated;
    std::vector<ShortcutRole> deactivated;
    for (ShortcutRole role : kMatchedRoles) {
        if (active[role] && !reportedActive(state, role)) activated.push_back(role);
        if (!active[role] && reportedActive(state, role) && role != ShortcutRole::CopyAgain)
            deactivated.push_back(role);
    }
    if (activated.size() > 1)
        std::stable_sort(activated.begin(), activated.end(),
                         [&](ShortcutRole a, ShortcutRole b) { return specificity(a) > specificity(b); });
    if (deactivated.size() > 1)
        std::stable_sort(deactivated.begin(), deactivated.end(),
                         [&](ShortcutRole a, ShortcutRole b) { return specificity(a) < specificity(b); });

    std::vector<ShortcutEvent> events;
    // A tap comes before the hold's release it may have come with: the dictation goes hands-free first.
    if (tapped) events.push_back(ShortcutEvent::ToggleActivated);
    for (ShortcutRole role : activated) events.push_back(activationEvent(role));
    for (ShortcutRole role : deactivated)
        events.push_back(role == ShortcutRole::Hold ? ShortcutEvent::HoldDeactivated
                                                    : ShortcutEvent::ToggleDeactivated);
    if (tapped) events.push_back(ShortcutEvent::ToggleDeactivated);

    for (ShortcutRole role : kMatchedRoles) reportedActive(state, role) = active[role];
    return events;
}

ShortcutConsumeDecision decide(bool consume) {
    return consume ? ShortcutConsumeDecision::Consume : ShortcutConsumeDecision::Passthrough;
}

void setPressed(KeyCodeSet& set, KeyCode keyCode, bool isDown) {
    if (isDown)
        set.insert(keyCode);
    else
        set.erase(keyCode);
}

KeyCodeSet keepOnly(const KeyCodeSet& set, const KeyCodeSet& held) {
    KeyCodeSet out;
    std::set_intersection(set.begin(), set.end(), held.begin(), held.end(), std::inserter(out, out.end()));
    return out;
}

} // namespace

ShortcutMatchResult ShortcutMatcher::reduce(const ShortcutInputState& state, const ShortcutInputEvent& event,
                                            const ShortcutConfiguration& configuration) {
    ShortcutMatchResult result{state, {}, ShortcutConsumeDecision::Passthrough};
    ShortcutInputState& next = result.state;

    switch (event.kind) {
    case ShortcutInputEvent::Kind::ModifierChanged: {
        auto relevant = [&](const ShortcutBinding& b) { return relevantToModifier(event.keyCode, b); };
        const bool before = shouldConsume(relevant, state, configuration);
        setPressed(next.pressedModifierKeyCodes, event.keyCode, event.isDown);
        const bool after = shouldConsume(relevant, next, configuration);
        const bool other = event.isDown && !relevantToModifier(event.keyCode, configuration.toggle);
        result.emittedEvents =
            updateActiveBindings(next, configuration, other ? InputCause::OtherKeyPressed : InputCause::Keys);
        result.consumeDecision = decide(before || after);
        break;
    }
    case ShortcutInputEvent::Kind::KeyChanged: {
        auto relevant = [&](const ShortcutBinding& b) { return relevantToKey(event.keyCode, b); };
        const bool before = shouldConsume(relevant, state, configuration);
        if (event.isRepeat) {
            result.consumeDecision = decide(before);
            break;
        }
        setPressed(next.pressedKeyCodes, event.keyCode, event.isDown);
        const bool after = shouldConsume(relevant, next, configuration);
        const bool other = event.isDown && !relevantToKey(event.keyCode, configuration.toggle);
        result.emittedEvents =
            updateActiveBindings(next, configuration, other ? InputCause::OtherKeyPressed : InputCause::Keys);
        result.consumeDecision = decide(before || after);
        break;
    }
    case ShortcutInputEvent::Kind::ModifierSnapshot:
        next.pressedModifierKeyCodes = event.keyCodes;
        result.emittedEvents = updateActiveBindings(next, configuration);
        result.consumeDecision = decide(!result.emittedEvents.empty());
        break;
    case ShortcutInputEvent::Kind::BackendReset:
        next.pressedKeyCodes.clear();
        next.pressedModifierKeyCodes.clear();
        result.emittedEvents = updateActiveBindings(next, configuration, InputCause::KeysUnknown);
        break;
    case ShortcutInputEvent::Kind::KeyboardResynchronized:
        next.pressedKeyCodes = keepOnly(next.pressedKeyCodes, event.keyCodes);
        next.pressedModifierKeyCodes = keepOnly(next.pressedModifierKeyCodes, event.keyCodes);
        result.emittedEvents = updateActiveBindings(next, configuration, InputCause::KeysUnknown);
        break;
    }
    return result;
}

// ---- Held shortcut inputs ----

namespace {

bool referencesPressedModifiers(const ShortcutBinding& binding, const KeyCodeSet& pressedModifierKeyCodes,
                                ShortcutModifiers currentModifiers, ShortcutModifiers permitted) {
    if (binding.exactModifierKeyCodes) {
        for (KeyCode code : pressedModifierKeyCodes)
            if (binding.exactModifierKeyCodes->contains(code)) return true;
        if (!permitted.isEmpty()) {
            const KeyCodeSet permittedCodes = ShortcutBinding::matchingModifierKeyCodes(permitted);
            for (KeyCode code : pressedModifierKeyCodes)
                if (permittedCodes.contains(code)) return true;
        }
    } else if (binding.modifiers.intersects(currentModifiers)) {
        return true;
    }
    return binding.kind == ShortcutBindingKind::ModifierKey &&
           pressedModifierKeyCodes.contains(binding.keyCode);
}

} // namespace

bool ShortcutInputState::hasPressedShortcutInputs(const ShortcutConfiguration& configuration) const {
    for (ShortcutRole role : kMatchedRoles) {
        const ShortcutBinding& binding = configuration.binding(role);
        if (binding.kind == ShortcutBindingKind::Key && pressedKeyCodes.contains(binding.keyCode))
            return true;
    }
    const ShortcutModifiers current = ShortcutBinding::modifiersFor(pressedModifierKeyCodes);
    for (ShortcutRole role : kMatchedRoles) {
        const ShortcutBinding& binding = configuration.binding(role);
        if (binding.kind == ShortcutBindingKind::Disabled) continue;
        if (referencesPressedModifiers(binding, pressedModifierKeyCodes, current,
                                       configuration.permittedAdditionalExactMatchModifiers))
            return true;
    }
    return false;
}

} // namespace talvora
