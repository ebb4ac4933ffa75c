#include "Selection/TransformHotkeyDispatcher.h"

#include "Selection/TransformStore.h"
#include "postprocessing/AppleFoundationModelsPostProcessor.h"
#include "postprocessing/SmartCleanupError.h"

#include <algorithm>
#include <utility>

namespace talvora {

namespace {

ShortcutConfiguration configurationFor(const ShortcutBinding& binding) {
    // Only the paste-again role is live: its rising edge is a one-shot trigger.
    return {ShortcutBinding::disabled(), ShortcutBinding::disabled(), binding,
            ShortcutBinding::defaultCancel(), ShortcutModifiers::none()};
}

} // namespace

TransformHotkeyDispatcher::TransformHotkeyDispatcher(Services services) : services_(std::move(services)) {}

TransformHotkeyDispatcher::~TransformHotkeyDispatcher() {
    if (started_) services_.backend.stop();
}

void TransformHotkeyDispatcher::start() {
    if (started_) return;
    if (services_.isAccessibilityTrusted && !services_.isAccessibilityTrusted()) return;
    reloadBindings();
    if (!startBackend()) {
        matchers_.clear();
        return;
    }
    started_ = true;
    // Store notices arrive while the store is still changing: rebuild on the next turn, once.
    auto later = [this] { bindingsChanged(); };
    observations_.push_back(services_.bindings.observeBindings([later](const auto&) { later(); }));
    observations_.push_back(services_.userTransforms.observe([later](const auto&) { later(); }));
}

void TransformHotkeyDispatcher::stop() {
    if (started_) services_.backend.stop();
    for (Connection& connection : observations_) connection.disconnect();
    observations_.clear();
    matchers_.clear();
    firedWhileHeld_.reset();
    services_.overlay.dismissNow();
    started_ = false;
}

bool TransformHotkeyDispatcher::startBackend() {
    GlobalShortcutBackendHandlers handlers;
    handlers.onInputEvent = [this, alive = lifetime_.token()](const ShortcutInputEvent& event) {
        if (alive.expired()) return ShortcutConsumeDecision::Passthrough;
        return handleInputEvent(event);
    };
    auto started =
        services_.backend.start(ShortcutBinding::defaultCancel(), std::nullopt, std::move(handlers));
    if (!started) {
        log_.error("the transform shortcuts could not start (%s)",
                   localizedDescription(started.error(), services_.appDisplayName).c_str());
        return false;
    }
    return true;
}

void TransformHotkeyDispatcher::bindingsChanged() {
    if (reloadPending_) return;
    reloadPending_ = true;
    services_.main.post(lifetime_.guard([this] {
        reloadPending_ = false;
        if (!started_) return;
        // A backend that grabs keys grabs them (with any modifiers) at its start: start it again when
        // the keys change, so a key no transform uses any more reaches the applications undelayed.
        if (reloadBindings() && !startBackend()) stop();
    }));
}

bool TransformHotkeyDispatcher::reloadBindings() {
    auto keysOf = [](const std::vector<Matcher>& matchers) {
        KeyCodeSet keys;
        for (const Matcher& matcher : matchers) keys.insert(matcher.configuration.copyAgain.keyCode);
        return keys;
    };
    const KeyCodeSet before = keysOf(matchers_);
    const std::vector<Transform>& users = services_.userTransforms();
    std::vector<Matcher> next;
    for (const auto& [id, binding] : services_.bindings.allBindings()) {
        if (!resolveTransform(id, users)) continue;
        next.push_back(Matcher{id, configurationFor(binding), {}});
    }
    matchers_ = std::move(next);
    return keysOf(matchers_) != before;
}

std::vector<ShortcutConfiguration> TransformHotkeyDispatcher::configurations() const {
    std::vector<ShortcutConfiguration> out;
    for (const Matcher& matcher : matchers_) out.push_back(matcher.configuration);
    return out;
}

ShortcutConsumeDecision TransformHotkeyDispatcher::handleInputEvent(const ShortcutInputEvent& event) {
    if (matchers_.empty()) return ShortcutConsumeDecision::Passthrough;
    bool consume = false;
    std::optional<Uuid> chosen;
    // Every matcher follows every event, also after one fired, so that all of them stay current.
    for (Matcher& matcher : matchers_) {
        ShortcutMatchResult result = ShortcutMatcher::reduce(matcher.state, event, matcher.configuration);
        matcher.state = std::move(result.state);
        consume = consume || result.consumeDecision == ShortcutConsumeDecision::Consume;
        if (!chosen && std::find(result.emittedEvents.begin(), result.emittedEvents.end(),
                                 ShortcutEvent::CopyAgainTriggered) != result.emittedEvents.end())
            chosen = matcher.id;
    }
    if (chosen) firedWhileHeld_ = chosen;
    if (firedWhileHeld_ && !isKeyHeld(*firedWhileHeld_))
        services_.main.post(
            lifetime_.guard([this, id = *std::exchange(firedWhileHeld_, std::nullopt)] { run(id); }));
    return consume ? ShortcutConsumeDecision::Consume : ShortcutConsumeDecision::Passthrough;
}

bool TransformHotkeyDispatcher::isKeyHeld(const Uuid& transformID) const {
    for (const Matcher& matcher : matchers_) {
        if (matcher.id != transformID) continue;
        const KeyCode key = matcher.configuration.copyAgain.keyCode;
        return matcher.state.pressedKeyCodes.contains(key) ||
               matcher.state.pressedModifierKeyCodes.contains(key);
    }
    return false; // its binding went away meanwhile
}

void TransformHotkeyDispatcher::run(const Uuid& transformID) {
    if (running_) return;
    if (services_.isAccessibilityTrusted && !services_.isAccessibilityTrusted()) {
        services_.overlay.showResult(false, "Enable Accessibility for " + services_.appDisplayName);
        return;
    }
    const std::optional<Transform> transform = resolveTransform(transformID, services_.userTransforms());
    if (!transform) return;
    // Set before the selection is read: that read takes a while, and a second press meanwhile must not
    // start a second run.
    running_ = true;
    log_.info("transform \"%s\": reading the selection", transform->name.c_str());
    services_.selection.captureCurrentSelectionContext(
        lifetime_.guard([this, transform = *transform](std::optional<SelectionContext> context) {
            if (!context) {
                log_.info("transform \"%s\": no selected text found", transform.name.c_str());
                services_.overlay.showResult(false, "Select text first");
                running_ = false;
                return;
            }
            services_.overlay.showRunning(transform.name);
            const std::vector<std::string> vocabulary =
                services_.vocabulary ? services_.vocabulary() : std::vector<std::string>{};
            services_.model.applyTransform(transform.instruction, context->text, vocabulary, kTimeout,
                                           lifetime_.guard([this, transform, context = *context](
                                                               Result<SmartCleanupResponse, Error> outcome) {
                                               if (!outcome) {
                                                   finish(transform, context, fail(outcome.error()));
                                                   return;
                                               }
                                               finish(transform, context, outcome.value().text);
                                           }));
        }));
}

void TransformHotkeyDispatcher::finish(const Transform&, const SelectionContext& context,
                                       Result<std::string, Error> outcome) {
    if (!outcome) {
        // The selection stays as it was.
        services_.overlay.showResult(false, friendly(outcome.error()));
        running_ = false;
        return;
    }
    services_.replacer.replace(outcome.value(), context,
                               lifetime_.guard([this] { services_.overlay.dismissNow(); }),
                               lifetime_.guard([this](SelectionReplacing::Outcome replaced) {
                                   if (replaced == SelectionReplacing::Outcome::copied) {
                                       services_.overlay.showResult(true, "Copied \u2014 paste it yourself");
                                   } else {
                                       services_.overlay.showResult(true, "Done \u2014 see changes");
                                       if (services_.playCompletionSound) services_.playCompletionSound();
                                   }
                                   running_ = false;
                               }));
}

std::optional<Transform>
TransformHotkeyDispatcher::resolveTransform(const Uuid& id, const std::vector<Transform>& userTransforms) {
    for (const Transform& transform : TransformStore::resolved(userTransforms))
        if (transform.id == id) return transform;
    for (const Transform& transform : TransformStore::builtIns())
        if (transform.id == id) return transform;
    return std::nullopt;
}

std::string TransformHotkeyDispatcher::friendly(const Error& error) {
    if (error.domain == SmartCleanupError::kDomain) {
        switch (error.code) {
        case SmartCleanupError::Unavailable: {
            // One short line: what is missing and where to get it.
            const auto reason = SmartCleanupError::unavailableReason(error.message);
            if (!reason) return "Try again"; // the model was back by the time its reason was read
            switch (*reason) {
            case LanguageModelUnavailableReason::DeviceNotEligible:
                return "No model \u2014 see Settings \u25B8 Voice & Cleanup";
            case LanguageModelUnavailableReason::AppleIntelligenceNotEnabled:
                return "Model off \u2014 see Settings \u25B8 Voice & Cleanup";
            case LanguageModelUnavailableReason::ModelNotReady:
                return "Model still loading \u2014 try again shortly";
            }
            return "Try again";
        }
        case SmartCleanupError::InvalidOutput: return "Couldn't rewrite that";
        case SmartCleanupError::TimedOut: return "Timed out \u2014 try again";
        case SmartCleanupError::StaleSession: return "Try again";
        case SmartCleanupError::EmptyOutput: return "Couldn't rewrite that";
        default: break;
        }
    }
    if (!error.localizedDescription().empty()) return error.localizedDescription();
    return "Something went wrong";
}

} // namespace talvora
