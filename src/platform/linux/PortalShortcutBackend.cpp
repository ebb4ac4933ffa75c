#include "platform/linux/PortalShortcutBackend.h"

#include "ShortcutCore/ShortcutKeyCode.h"
#include "foundation/Log.h"

#include <algorithm>
#include <utility>

namespace talvora {

namespace {

namespace K = ShortcutKeyCode;

const Logger& logger() {
    static const Logger log("Shortcuts");
    return log;
}

// Key names of the trigger syntax (the keyboard symbol names), by key position.
constexpr std::pair<KeyCode, const char*> kTriggerKeyNames[] = {
    {K::kA, "a"},
    {K::kB, "b"},
    {K::kC, "c"},
    {K::kD, "d"},
    {K::kE, "e"},
    {K::kF, "f"},
    {K::kG, "g"},
    {K::kH, "h"},
    {K::kI, "i"},
    {K::kJ, "j"},
    {K::kK, "k"},
    {K::kL, "l"},
    {K::kM, "m"},
    {K::kN, "n"},
    {K::kO, "o"},
    {K::kP, "p"},
    {K::kQ, "q"},
    {K::kR, "r"},
    {K::kS, "s"},
    {K::kT, "t"},
    {K::kU, "u"},
    {K::kV, "v"},
    {K::kW, "w"},
    {K::kX, "x"},
    {K::kY, "y"},
    {K::kZ, "z"},
    {K::k0, "0"},
    {K::k1, "1"},
    {K::k2, "2"},
    {K::k3, "3"},
    {K::k4, "4"},
    {K::k5, "5"},
    {K::k6, "6"},
    {K::k7, "7"},
    {K::k8, "8"},
    {K::k9, "9"},
    {K::kMinus, "minus"},
    {K::kEqual, "equal"},
    {K::kLeftBracket, "bracketleft"},
    {K::kRightBracket, "bracketright"},
    {K::kBackslash, "backslash"},
    {K::kSemicolon, "semicolon"},
    {K::kQuote, "apostrophe"},
    {K::kGrave, "grave"},
    {K::kComma, "comma"},
    {K::kPeriod, "period"},
    {K::kSlash, "slash"},
    {K::kSpace, "space"},
    {K::kReturn, "Return"},
    {K::kTab, "Tab"},
    {K::kDelete, "BackSpace"},
    {K::kEscape, "Escape"},
    {K::kForwardDelete, "Delete"},
    {K::kHelp, "Insert"},
    {K::kHome, "Home"},
    {K::kEnd, "End"},
    {K::kPageUp, "Page_Up"},
    {K::kPageDown, "Page_Down"},
    {K::kLeftArrow, "Left"},
    {K::kRightArrow, "Right"},
    {K::kUpArrow, "Up"},
    {K::kDownArrow, "Down"},
    {K::kF1, "F1"},
    {K::kF2, "F2"},
    {K::kF3, "F3"},
    {K::kF4, "F4"},
    {K::kF5, "F5"},
    {K::kF6, "F6"},
    {K::kF7, "F7"},
    {K::kF8, "F8"},
    {K::kF9, "F9"},
    {K::kF10, "F10"},
    {K::kF11, "F11"},
    {K::kF12, "F12"},
    {K::kF13, "F13"},
    {K::kF14, "F14"},
    {K::kF15, "F15"},
    {K::kF16, "F16"},
    {K::kF17, "F17"},
    {K::kF18, "F18"},
    {K::kF19, "F19"},
    {K::kF20, "F20"},
    {K::kKeypad0, "KP_0"},
    {K::kKeypad1, "KP_1"},
    {K::kKeypad2, "KP_2"},
    {K::kKeypad3, "KP_3"},
    {K::kKeypad4, "KP_4"},
    {K::kKeypad5, "KP_5"},
    {K::kKeypad6, "KP_6"},
    {K::kKeypad7, "KP_7"},
    {K::kKeypad8, "KP_8"},
    {K::kKeypad9, "KP_9"},
    {K::kKeypadDecimal, "KP_Decimal"},
    {K::kKeypadMultiply, "KP_Multiply"},
    {K::kKeypadPlus, "KP_Add"},
    {K::kKeypadMinus, "KP_Subtract"},
    {K::kKeypadDivide, "KP_Divide"},
    {K::kKeypadEnter, "KP_Enter"},
    {K::kKeypadEquals, "KP_Equal"},
};

const char* triggerKeyName(KeyCode code) {
    for (const auto& [key, name] : kTriggerKeyNames)
        if (key == code) return name;
    return nullptr;
}

std::string description(ShortcutRole role) {
    switch (role) {
    case ShortcutRole::Hold: return "Push to talk (hold to dictate)";
    case ShortcutRole::Toggle: return "Hands-free mode (press to start and stop dictating)";
    case ShortcutRole::CopyAgain: return "Paste again (re-insert the last dictation)";
    case ShortcutRole::Cancel: return "Cancel dictation";
    }
    return {};
}

// The modifier keys a binding is played with: its recorded sides, else the left key of each modifier.
std::vector<KeyCode> modifierKeysOf(const ShortcutBinding& binding) {
    std::vector<KeyCode> keys;
    if (binding.exactModifierKeyCodes) {
        for (KeyCode code : ShortcutBinding::orderedExactModifierKeyCodes(*binding.exactModifierKeyCodes))
            keys.push_back(code);
    } else {
        const std::pair<std::int64_t, KeyCode> leftKeys[] = {{ShortcutModifiers::kCommand, K::kCommand},
                                                             {ShortcutModifiers::kControl, K::kControl},
                                                             {ShortcutModifiers::kOption, K::kOption},
                                                             {ShortcutModifiers::kShift, K::kShift},
                                                             {ShortcutModifiers::kFunction, K::kFunction}};
        for (const auto& [modifier, key] : leftKeys)
            if (binding.modifiers.contains(ShortcutModifiers(modifier))) keys.push_back(key);
    }
    if (binding.kind == ShortcutBindingKind::ModifierKey) std::erase(keys, binding.keyCode);
    return keys;
}

bool sameShortcutIds(const std::vector<PortalShortcutRequest>& a,
                     const std::vector<PortalShortcutRequest>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.id == y.id; });
}

} // namespace

PortalShortcutBackend::PortalShortcutBackend(GlobalShortcutsPortal& portal, DesktopShortcutsStatus* status)
    : portal_(portal), status_(status) {}

PortalShortcutBackend::~PortalShortcutBackend() {
    stop();
    ++*generation_;
    portal_.close();
}

std::string PortalShortcutBackend::shortcutId(ShortcutRole role) { return desktopShortcutId(role); }

std::optional<ShortcutRole> PortalShortcutBackend::roleOfShortcutId(const std::string& id) {
    for (ShortcutRole role : kShortcutRoles)
        if (shortcutId(role) == id) return role;
    return std::nullopt;
}

std::string PortalShortcutBackend::preferredTrigger(const ShortcutBinding& binding) {
    if (binding.kind != ShortcutBindingKind::Key) return {};
    const char* key = triggerKeyName(binding.keyCode);
    if (!key || binding.modifiers.contains(ShortcutModifiers::function())) return {};
    std::string trigger;
    const std::pair<std::int64_t, const char*> names[] = {{ShortcutModifiers::kControl, "CTRL"},
                                                          {ShortcutModifiers::kOption, "ALT"},
                                                          {ShortcutModifiers::kShift, "SHIFT"},
                                                          {ShortcutModifiers::kCommand, "LOGO"}};
    for (const auto& [modifier, name] : names)
        if (binding.modifiers.contains(ShortcutModifiers(modifier))) trigger += std::string(name) + "+";
    return trigger + key;
}

std::vector<PortalShortcutRequest>
PortalShortcutBackend::requestsFor(const ShortcutConfiguration& configuration) {
    std::vector<PortalShortcutRequest> requests;
    for (ShortcutRole role : kShortcutRoles) {
        const ShortcutBinding& binding =
            role == ShortcutRole::Cancel ? configuration.cancelKeyBinding() : configuration.binding(role);
        if (!binding.isEnabled()) continue;
        std::string trigger = preferredTrigger(binding);
        if (role == ShortcutRole::Cancel && binding.modifiers.isEmpty()) trigger.clear();
        requests.push_back({shortcutId(role), description(role), std::move(trigger)});
    }
    return requests;
}

Result<void, GlobalShortcutBackendError>
PortalShortcutBackend::start(const ShortcutBinding& cancelBinding, std::optional<int> mouseButtonNumber,
                             GlobalShortcutBackendHandlers handlers) {
    stop();
    auto shared = std::make_shared<const GlobalShortcutBackendHandlers>(std::move(handlers));
    if (shared->onInputEvent) shared->onInputEvent(ShortcutInputEvent::backendReset());
    if (mouseButtonNumber)
        logger().info("The desktop's shortcut service cannot watch mouse buttons; button %d is ignored",
                      *mouseButtonNumber + 1);

    playing_ = configuration ? configuration() : ShortcutConfiguration::standard();
    playing_.cancel = cancelBinding;
    handlers_ = std::move(shared);

    auto requests = requestsFor(playing_);
    if (!portalOpen_ || !sameShortcutIds(requests, bound_)) openPortal(std::move(requests));
    return {};
}

void PortalShortcutBackend::stop() {
    handlers_.reset();
    forgetPlayedKeys();
}

void PortalShortcutBackend::openPortal(std::vector<PortalShortcutRequest> requests) {
    const int generation = ++*generation_;
    std::weak_ptr<int> alive = generation_;
    auto current = [alive, generation] {
        auto counter = alive.lock();
        return counter && *counter == generation;
    };
    GlobalShortcutsPortal::Events events;
    events.onShortcuts = [this, current](const std::vector<PortalShortcutInfo>& list, bool complete) {
        if (current()) received(list, complete);
    };
    events.onActivated = [this, current](const std::string& id) {
        if (current()) activated(id);
    };
    events.onDeactivated = [this, current](const std::string& id) {
        if (current()) deactivated(id);
    };
    events.onFailed = [this, current](const std::string& reason) {
        if (current()) failed(reason);
    };
    bound_ = requests;
    portalOpen_ = true;
    reported_.clear();
    answered_ = false;
    problem_.clear();
    publish();
    portal_.open(std::move(requests), std::move(events));
}

void PortalShortcutBackend::received(const std::vector<PortalShortcutInfo>& shortcuts, bool complete) {
    // A shortcut missing from the answer was not bound: it has no key, which is what the state shows.
    answered_ = true;
    if (complete) reported_.clear();
    for (const auto& shortcut : shortcuts) reported_[shortcut.id] = shortcut;
    publish();
}

void PortalShortcutBackend::failed(const std::string& reason) {
    portalOpen_ = false;
    problem_ = reason;
    portal_.close();
    publish();
    // A release the desktop will never send must not leave a dictation running.
    forgetPlayedKeys();
    send(ShortcutInputEvent::backendReset());
}

void PortalShortcutBackend::publish() {
    if (!status_) return;
    DesktopShortcutsState state;
    state.route = DesktopShortcutsState::Route::DesktopPortal;
    for (const auto& request : bound_) {
        DesktopShortcutsState::Trigger trigger{request.id, request.description, {}};
        if (auto found = reported_.find(request.id); found != reported_.end()) {
            if (!found->second.description.empty()) trigger.description = found->second.description;
            trigger.triggerDescription = found->second.triggerDescription;
        }
        state.triggers.push_back(std::move(trigger));
    }
    state.answered = answered_;
    state.problem = problem_;
    state.listedAs = status_->state().listedAs;
    state.desktop = status_->state().desktop;
    status_->update(std::move(state));
}

ShortcutConsumeDecision PortalShortcutBackend::send(const ShortcutInputEvent& event) {
    auto handlers = handlers_;
    if (!handlers || !handlers->onInputEvent) return ShortcutConsumeDecision::Passthrough;
    return handlers->onInputEvent(event);
}

KeyCodeSet PortalShortcutBackend::heldModifiers() const {
    KeyCodeSet held;
    for (const auto& [code, count] : modifierHolds_)
        if (count > 0) held.insert(code);
    return held;
}

void PortalShortcutBackend::pressModifier(KeyCode code) {
    if (modifierHolds_[code]++ == 0) send(ShortcutInputEvent::modifierChanged(code, true));
}

void PortalShortcutBackend::releaseModifier(KeyCode code) {
    auto found = modifierHolds_.find(code);
    if (found == modifierHolds_.end()) return;
    if (--found->second <= 0) {
        modifierHolds_.erase(found);
        send(ShortcutInputEvent::modifierChanged(code, false));
    }
}

void PortalShortcutBackend::forgetPlayedKeys() {
    active_.clear();
    modifierHolds_.clear();
}

void PortalShortcutBackend::activated(const std::string& id) {
    auto handlers = handlers_;
    const auto role = roleOfShortcutId(id);
    if (!handlers || !role || active_.contains(*role)) return;
    if (*role == ShortcutRole::Cancel) {
        if (handlers->onCancelKeyPressed) handlers->onCancelKeyPressed();
        return;
    }
    const ShortcutBinding& binding = playing_.binding(*role);
    if (!binding.isEnabled()) return;

    Played played;
    played.modifiers = modifierKeysOf(binding);
    played.key = binding.keyCode;
    played.keyIsModifier = binding.kind == ShortcutBindingKind::ModifierKey;
    active_[*role] = played;
    for (KeyCode modifier : played.modifiers) pressModifier(modifier);
    if (played.keyIsModifier) {
        pressModifier(*played.key);
    } else {
        send(ShortcutInputEvent::modifierSnapshot(heldModifiers()));
        if (handlers_ == handlers) send(ShortcutInputEvent::keyChanged(*played.key, true));
    }
}

void PortalShortcutBackend::deactivated(const std::string& id) {
    const auto role = roleOfShortcutId(id);
    if (!handlers_ || !role) return;
    auto found = active_.find(*role);
    if (found == active_.end()) return;
    const Played played = std::move(found->second);
    active_.erase(found);
    if (played.keyIsModifier) {
        releaseModifier(*played.key);
    } else {
        send(ShortcutInputEvent::modifierSnapshot(heldModifiers()));
        send(ShortcutInputEvent::keyChanged(*played.key, false));
    }
    for (auto it = played.modifiers.rbegin(); it != played.modifiers.rend(); ++it) releaseModifier(*it);
}

} // namespace talvora
