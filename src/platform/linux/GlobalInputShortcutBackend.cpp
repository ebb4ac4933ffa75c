#include "platform/linux/GlobalInputShortcutBackend.h"

#include "ShortcutCore/ShortcutKeyCode.h"
#include "foundation/Log.h"

namespace talvora {

namespace {

const Logger& shortcutBackendLogger() {
    static const Logger log("Shortcuts");
    return log;
}

GlobalInputDecision toDecision(ShortcutConsumeDecision decision) {
    return decision == ShortcutConsumeDecision::Consume ? GlobalInputDecision::Consume
                                                        : GlobalInputDecision::PassThrough;
}

} // namespace

GlobalInputShortcutBackend::GlobalInputShortcutBackend(GlobalInputSource& source, Scheduler& mainScheduler)
    : source_(source), scheduler_(mainScheduler) {}

GlobalInputShortcutBackend::~GlobalInputShortcutBackend() { stop(); }

KeyCodeSet GlobalInputShortcutBackend::shortcutKeysOf(const ShortcutConfiguration& configuration) {
    KeyCodeSet keys;
    for (const ShortcutBinding* binding :
         {&configuration.hold, &configuration.toggle, &configuration.copyAgain})
        if (binding->isEnabled()) keys.insert(binding->keyCode);
    return keys;
}

Result<void, GlobalShortcutBackendError>
GlobalInputShortcutBackend::start(const ShortcutBinding& cancelBinding, std::optional<int> mouseButtonNumber,
                                  GlobalShortcutBackendHandlers handlers) {
    stop();
    auto shared = std::make_shared<const GlobalShortcutBackendHandlers>(std::move(handlers));
    if (shared->onInputEvent) shared->onInputEvent(ShortcutInputEvent::backendReset());

    cancelBinding_ =
        cancelBinding.kind == ShortcutBindingKind::Key ? cancelBinding : ShortcutBinding::defaultCancel();
    // The primary and secondary buttons are never taken from the user.
    mouseButtonNumber_ = mouseButtonNumber && *mouseButtonNumber >= 2 ? mouseButtonNumber : std::nullopt;
    grabs_ = {};
    if (shortcutKeys) grabs_.keyCodes = shortcutKeys();
    grabs_.keyCodes.insert(cancelBinding_.keyCode);
    grabs_.mouseButtonNumber = mouseButtonNumber_;

    handlers_ = std::move(shared);
    if (!startSource(false)) {
        handlers_.reset();
        mouseButtonNumber_.reset();
        return fail(GlobalShortcutBackendError::EventTapUnavailable);
    }
    resetSinceInterruption_ = false;
    const auto held = source_.heldKeyCodes();
    fnKeyIsDown_ = held && held->contains(ShortcutKeyCode::kFunction);
    scheduleHealthCheck();
    return {};
}

void GlobalInputShortcutBackend::stop() {
    healthTimer_.cancel();
    healthTimer_ = {};
    source_.stop();
    handlers_.reset();
    mouseButtonNumber_.reset();
    fnKeyIsDown_ = false;
}

bool GlobalInputShortcutBackend::setGlobeKeyToDoNothing() {
    shortcutBackendLogger().info("The Fn key has no usage setting on this desktop; nothing was written");
    return false;
}

bool GlobalInputShortcutBackend::startSource(bool quiet) {
    auto started = source_.start(
        grabs_, [this](const GlobalInputEvent& event) { return handle(event); },
        [this](const std::string& reason) { recover(reason); });
    if (!started && !quiet)
        shortcutBackendLogger().error("Failed to install global shortcut event tap: %s",
                                      started.error().c_str());
    return started.ok();
}

void GlobalInputShortcutBackend::recover(const std::string& reason) {
    if (!handlers_) return;
    shortcutBackendLogger().error("Global shortcut monitoring was interrupted (%s) — restarting",
                                  reason.c_str());
    fnKeyIsDown_ = false;
    if (startSource(false))
        resynchronize();
    else
        reset(); // the health check tries again
    scheduleHealthCheck();
}

void GlobalInputShortcutBackend::checkHealth() {
    if (!handlers_) return;
    // A source that stopped and did not come back when it said so is tried again now.
    if (!source_.checkHealth()) {
        if (startSource(resetSinceInterruption_)) {
            shortcutBackendLogger().info("Global shortcut monitoring restarted");
            resynchronize();
        } else {
            reset();
        }
    }
    scheduleHealthCheck();
}

void GlobalInputShortcutBackend::scheduleHealthCheck() {
    healthTimer_.cancel();
    healthTimer_ = {};
    if (!handlers_) return;
    const auto delay = source_.isRunning() ? source_.nextHealthCheck() : std::optional(kHealthCheckInterval);
    if (delay) healthTimer_ = scheduler_.after(*delay, [this] { checkHealth(); });
}

void GlobalInputShortcutBackend::resynchronize() {
    resetSinceInterruption_ = false;
    const auto held = source_.heldKeyCodes();
    fnKeyIsDown_ = held && held->contains(ShortcutKeyCode::kFunction);
    auto handlers = handlers_;
    if (handlers && handlers->onInputEvent)
        handlers->onInputEvent(held ? ShortcutInputEvent::keyboardResynchronized(*held)
                                    : ShortcutInputEvent::backendReset());
}

void GlobalInputShortcutBackend::reset() {
    if (resetSinceInterruption_) return;
    resetSinceInterruption_ = true;
    fnKeyIsDown_ = false;
    auto handlers = handlers_;
    if (handlers && handlers->onInputEvent) handlers->onInputEvent(ShortcutInputEvent::backendReset());
}

GlobalInputDecision GlobalInputShortcutBackend::handle(const GlobalInputEvent& event) {
    // A copy: a handler may stop or restart the backend while it runs.
    auto handlers = handlers_;
    if (!handlers) return GlobalInputDecision::PassThrough;

    if (event.kind == GlobalInputEvent::Kind::MouseButton) {
        if (!mouseButtonNumber_ || event.buttonNumber != *mouseButtonNumber_ || !handlers->onMouseButtonEvent)
            return GlobalInputDecision::PassThrough;
        return handlers->onMouseButtonEvent(event.isDown) ? GlobalInputDecision::Consume
                                                          : GlobalInputDecision::PassThrough;
    }

    const KeyCode code = event.keyCode;
    if (ShortcutBinding::isModifierKeyCode(code)) {
        if (code == ShortcutKeyCode::kFunction) fnKeyIsDown_ = event.isDown;
        if (!handlers->onInputEvent) return GlobalInputDecision::PassThrough;
        return toDecision(handlers->onInputEvent(ShortcutInputEvent::modifierChanged(code, event.isDown)));
    }
    // Caps Lock changes a lock state, not a shortcut input.
    if (code == ShortcutKeyCode::kCapsLock) return GlobalInputDecision::PassThrough;

    // Fn as the backend follows it from Fn's own events.
    KeyCodeSet held = event.heldModifierKeyCodes;
    held.erase(ShortcutKeyCode::kFunction);
    if (fnKeyIsDown_) held.insert(ShortcutKeyCode::kFunction);

    if (event.isDown && ShortcutBinding::cancelKeyMatches(cancelBinding_, code, held)) {
        if (event.isRepeat || !handlers->onCancelKeyPressed) return GlobalInputDecision::PassThrough;
        return handlers->onCancelKeyPressed() ? GlobalInputDecision::Consume
                                              : GlobalInputDecision::PassThrough;
    }

    if (!handlers->onInputEvent) return GlobalInputDecision::PassThrough;
    bool consume = handlers->onInputEvent(ShortcutInputEvent::modifierSnapshot(std::move(held))) ==
                   ShortcutConsumeDecision::Consume;
    // Only while the same owner is still listening.
    if (handlers_ == handlers)
        consume =
            handlers->onInputEvent(ShortcutInputEvent::keyChanged(code, event.isDown, event.isRepeat)) ==
                ShortcutConsumeDecision::Consume ||
            consume;
    return consume ? GlobalInputDecision::Consume : GlobalInputDecision::PassThrough;
}

} // namespace talvora
