// Shortcut configuration, validation, monitoring, events and start scheduling.
#include "ShortcutCore/ShortcutKeyCode.h"
#include "ShortcutCore/ShortcutSyncPolicy.h"
#include "app/AppName.h"
#include "app/AppState.h"
#include "app/AppStateInternal.h"
#include "app/DesktopPlaces.h"
#include "app/DictationContext.h"
#include "app/DictationOverlay.h"
#include "postprocessing/StoredJson.h"

#include <cmath>

namespace talvora {

namespace {

// A custom binding worth remembering beside a preset (hold, toggle, paste again).
bool isCustomBinding(const ShortcutBinding& binding) {
    return !binding.preset && binding.kind != ShortcutBindingKind::Disabled;
}

const Logger& shortcutLog() {
    static const Logger log("Shortcuts");
    return log;
}

int roundedMilliseconds(double seconds) { return static_cast<int>(std::lround(seconds * 1000.0)); }

} // namespace

// ---- Stored bindings ----

AppState::StoredShortcutLoadResult AppState::loadShortcut(const SettingsStore& defaults, const char* key) {
    auto data = defaults.dataValue(key);
    if (!data) return {std::nullopt, false, false};
    auto decoded = ShortcutBinding::decode(*data);
    if (!decoded) return {std::nullopt, true, false};
    ShortcutBinding normalized = decoded->normalizedForStorageMigration();
    return {normalized, true, normalized != *decoded};
}

ShortcutPreset AppState::firstRunShortcutPreset(const std::optional<KeyboardMapReading>& keyboard) {
    const auto has = [&](ShortcutPreset preset) {
        return keyboard->keyCodes.contains(ShortcutBinding::forPreset(preset).keyCode);
    };
    if (!keyboard || has(ShortcutPreset::FnKey)) return ShortcutPreset::FnKey;
    if (has(ShortcutPreset::RightOption) && !keyboard->rightAltTypesCharacters)
        return ShortcutPreset::RightOption;
    return ShortcutPreset::F5;
}

ShortcutBinding AppState::desktopServiceFirstRunHold() {
    return {
        ShortcutKeyCode::kSpace,  "Space",      ShortcutModifiers::control() | ShortcutModifiers::option(),
        ShortcutBindingKind::Key, std::nullopt, std::nullopt};
}

AppState::StoredShortcutConfiguration
AppState::loadShortcutConfiguration(const SettingsStore& defaults, ShortcutPreset firstRunPreset,
                                    const std::optional<ShortcutBinding>& firstRunHold) {
    // A preset chosen in an earlier version decides, whatever it says.
    const std::optional<std::string> legacy = defaults.stringValue("hotkey_option");
    ShortcutPreset preset = legacy ? ShortcutPreset::FnKey : firstRunPreset;
    if (legacy == "rightOption") preset = ShortcutPreset::RightOption;
    if (legacy == "f5") preset = ShortcutPreset::F5;
    const ShortcutBinding holdDefault =
        !legacy && firstRunHold ? *firstRunHold : ShortcutBinding::forPreset(preset);
    const ShortcutBinding toggleDefault = holdDefault.withAddedModifiers(ShortcutModifiers::command());

    const auto hold = loadShortcut(defaults, holdShortcutStorageKey);
    const auto toggle = loadShortcut(defaults, toggleShortcutStorageKey);
    const auto copyAgain = loadShortcut(defaults, copyAgainShortcutStorageKey);
    const auto cancel = loadShortcut(defaults, cancelShortcutStorageKey);

    StoredShortcutConfiguration out;
    out.hold = hold.binding.value_or(holdDefault);
    out.didUpdateHoldStoredValue = hold.binding ? hold.didNormalize : true;
    out.toggle = toggle.binding.value_or(toggleDefault);
    out.didUpdateToggleStoredValue = toggle.binding ? toggle.didNormalize : true;
    out.copyAgain = copyAgain.binding.value_or(ShortcutBinding::disabled());
    out.didUpdateCopyAgainStoredValue = copyAgain.didNormalize;
    if (cancel.binding && cancel.binding->kind == ShortcutBindingKind::Key) {
        out.cancel = *cancel.binding;
        out.didUpdateCancelStoredValue = cancel.didNormalize;
    } else {
        out.cancel = ShortcutBinding::defaultCancel();
        out.didUpdateCancelStoredValue = cancel.didNormalize || cancel.binding.has_value();
    }
    return out;
}

AppState::StoredOptionalShortcut
AppState::loadSavedCustomShortcut(const SettingsStore& defaults, const char* key,
                                  const std::optional<ShortcutBinding>& fallback) {
    auto loaded = loadShortcut(defaults, key);
    if (loaded.binding) return {loaded.binding, loaded.didNormalize};
    if (loaded.hadStoredValue) return {fallback, true};
    return {fallback, fallback.has_value()};
}

ShortcutPreset AppState::chooseFirstRunShortcutPreset() const {
    const bool needsDefault = !loadShortcut(defaults_, holdShortcutStorageKey).binding ||
                              !loadShortcut(defaults_, toggleShortcutStorageKey).binding;
    if (!needsDefault || defaults_.stringValue("hotkey_option") || !dictation_.keyboardMap)
        return ShortcutPreset::FnKey;
    const std::optional<KeyboardMapReading> keyboard = dictation_.keyboardMap->read();
    const ShortcutPreset preset = firstRunShortcutPreset(keyboard);
    const char* why = !keyboard                               ? "the keyboard map is unreadable"
                      : preset == ShortcutPreset::FnKey       ? "the keyboard has an Fn key"
                      : preset == ShortcutPreset::RightOption ? "no Fn key; Right Alt is a plain Alt key"
                      : keyboard->rightAltTypesCharacters     ? "no Fn key; the layout types with Right Alt"
                                                              : "no Fn key and no Right Alt key";
    const ShortcutBinding hold = ShortcutBinding::forPreset(preset);
    shortcutLog().info("first shortcuts: hold %s, tap %s (%s)", hold.displayName().c_str(),
                       hold.withAddedModifiers(ShortcutModifiers::command()).displayName().c_str(), why);
    return preset;
}

namespace {

bool typedByLayout(const ShortcutBinding& binding, const std::set<std::uint16_t>& keys) {
    return binding.kind != ShortcutBindingKind::Disabled && keys.contains(binding.keyCode);
}

// The key itself, whatever modifiers go with it ("Right Alt").
std::string keyName(const ShortcutBinding& binding) {
    return ShortcutBinding::exactModifierDisplayLabel(binding.keyCode)
        .value_or(ShortcutBinding::displayLabel(binding.keyCode));
}

} // namespace

ShortcutBinding AppState::effectiveHoldShortcut() const {
    const ShortcutBinding& hold = holdShortcut();
    return typedByLayout(hold, layoutTypingKeys_) ? ShortcutBinding::forPreset(layoutStandIn_) : hold;
}

ShortcutBinding AppState::effectiveToggleShortcut() const {
    const ShortcutBinding& toggle = toggleShortcut();
    return typedByLayout(toggle, layoutTypingKeys_)
               ? ShortcutBinding::forPreset(layoutStandIn_).withAddedModifiers(ShortcutModifiers::command())
               : toggle;
}

std::set<std::uint16_t> AppState::shortcutKeysToWatch() const {
    std::set<std::uint16_t> keys;
    for (const ShortcutBinding& binding : {effectiveHoldShortcut(), effectiveToggleShortcut(),
                                           copyAgainShortcut(), holdShortcut(), toggleShortcut()})
        if (binding.isEnabled()) keys.insert(binding.keyCode);
    return keys;
}

void AppState::shortcutKeysTypeCharacters(const std::set<std::uint16_t>& keys) {
    const ShortcutBinding hold = holdShortcut(), toggle = toggleShortcut();
    const ShortcutBinding holdBefore = effectiveHoldShortcut(), toggleBefore = effectiveToggleShortcut();
    const bool wasSuspended = holdBefore != hold || toggleBefore != toggle;
    const bool suspended = typedByLayout(hold, keys) || typedByLayout(toggle, keys);
    if (!suspended) {
        layoutTypingKeys_ = keys;
        if (!wasSuspended) return;
        const ShortcutBinding back = holdBefore != hold ? hold : toggle;
        shortcutLog().info("the keyboard layout no longer types characters with %s: it starts a dictation "
                           "again",
                           keyName(back).c_str());
        restartHotkeyMonitoring();
        tellNotice(keyName(back) + " starts a dictation again.");
        return;
    }
    // What a first launch would choose on this keyboard, never one of the keys the layout types with.
    std::optional<KeyboardMapReading> keyboard;
    if (dictation_.keyboardMap) keyboard = dictation_.keyboardMap->read();
    ShortcutPreset standIn = firstRunShortcutPreset(keyboard);
    if (keys.contains(ShortcutBinding::forPreset(standIn).keyCode)) standIn = ShortcutPreset::F5;
    layoutTypingKeys_ = keys;
    layoutStandIn_ = standIn;
    const ShortcutBinding holdNow = effectiveHoldShortcut(), toggleNow = effectiveToggleShortcut();
    if (wasSuspended && holdNow == holdBefore && toggleNow == toggleBefore) return; // nothing new to say
    const ShortcutBinding lost = typedByLayout(hold, keys) ? hold : toggle;
    shortcutLog().info("the keyboard layout types characters with %s: hold %s instead while it does",
                       keyName(lost).c_str(), holdNow.displayName().c_str());
    restartHotkeyMonitoring();
    tellNotice(keyName(lost) + " types characters in this keyboard layout. Until you switch back, hold " +
               holdNow.displayName() + " to dictate.");
}

void AppState::keepUnreadableShortcutsAside() {
    // A binding we cannot read is replaced by its default below and written back at once: keep what was
    // stored first, as the vocabulary stores do, so a newer version's binding or a damaged value is not
    // lost without a trace.
    for (const char* key :
         {holdShortcutStorageKey, toggleShortcutStorageKey, copyAgainShortcutStorageKey,
          cancelShortcutStorageKey, savedHoldCustomShortcutStorageKey, savedToggleCustomShortcutStorageKey,
          savedCopyAgainCustomShortcutStorageKey, savedCancelCustomShortcutStorageKey}) {
        const std::optional<Value> raw = defaults_.object(key);
        if (!raw || loadShortcut(defaults_, key).binding) continue;
        const std::string keptAs =
            stored::keepUnreadableValueAside(defaults_, key, *raw, services_.main.wallNow());
        shortcutLog().error(
            "the shortcut stored under %s cannot be read; it was kept as %s and the default is used", key,
            keptAs.c_str());
    }
}

void AppState::loadShortcutSettings() {
    keepUnreadableShortcutsAside();
    std::optional<ShortcutBinding> firstRunHold;
    if (dictation_.desktopOwnsShortcutKeys) firstRunHold = desktopServiceFirstRunHold();
    const auto config = loadShortcutConfiguration(
        defaults_, firstRunHold ? ShortcutPreset::FnKey : chooseFirstRunShortcutPreset(), firstRunHold);
    holdShortcut.setSilently(config.hold);
    toggleShortcut.setSilently(config.toggle);
    copyAgainShortcut.setSilently(config.copyAgain);
    cancelShortcut.setSilently(config.cancel);
    auto fallback = [](const ShortcutBinding& binding) -> std::optional<ShortcutBinding> {
        return isCustomBinding(binding) ? std::optional(binding) : std::nullopt;
    };
    const auto savedHold =
        loadSavedCustomShortcut(defaults_, savedHoldCustomShortcutStorageKey, fallback(config.hold));
    const auto savedToggle =
        loadSavedCustomShortcut(defaults_, savedToggleCustomShortcutStorageKey, fallback(config.toggle));
    const auto savedCopyAgain = loadSavedCustomShortcut(defaults_, savedCopyAgainCustomShortcutStorageKey,
                                                        fallback(config.copyAgain));
    const auto savedCancel = loadSavedCustomShortcut(
        defaults_, savedCancelCustomShortcutStorageKey,
        config.cancel != ShortcutBinding::defaultCancel() ? std::optional(config.cancel) : std::nullopt);
    savedHoldCustomShortcut.setSilently(savedHold.binding);
    savedToggleCustomShortcut.setSilently(savedToggle.binding);
    savedCopyAgainCustomShortcut.setSilently(savedCopyAgain.binding);
    savedCancelCustomShortcut.setSilently(savedCancel.binding);
    shortcutWriteBack_ = {config.didUpdateHoldStoredValue,      config.didUpdateToggleStoredValue,
                          config.didUpdateCopyAgainStoredValue, config.didUpdateCancelStoredValue,
                          savedHold.didUpdateStoredValue,       savedToggle.didUpdateStoredValue,
                          savedCopyAgain.didUpdateStoredValue,  savedCancel.didUpdateStoredValue};
}

void AppState::writeBackShortcutSettings() {
    const auto w = std::exchange(shortcutWriteBack_, {});
    if (w.hold) persistShortcut(holdShortcut(), holdShortcutStorageKey);
    if (w.toggle) persistShortcut(toggleShortcut(), toggleShortcutStorageKey);
    if (w.copyAgain) persistShortcut(copyAgainShortcut(), copyAgainShortcutStorageKey);
    if (w.cancel) persistShortcut(cancelShortcut(), cancelShortcutStorageKey);
    if (w.savedHold) persistOptionalShortcut(savedHoldCustomShortcut(), savedHoldCustomShortcutStorageKey);
    if (w.savedToggle)
        persistOptionalShortcut(savedToggleCustomShortcut(), savedToggleCustomShortcutStorageKey);
    if (w.savedCopyAgain)
        persistOptionalShortcut(savedCopyAgainCustomShortcut(), savedCopyAgainCustomShortcutStorageKey);
    if (w.savedCancel)
        persistOptionalShortcut(savedCancelCustomShortcut(), savedCancelCustomShortcutStorageKey);
}

void AppState::persistShortcut(const ShortcutBinding& binding, const char* key) {
    defaults_.set(key, binding.normalizedForStorageMigration().encodedData());
}

void AppState::persistOptionalShortcut(const std::optional<ShortcutBinding>& binding, const char* key) {
    if (binding)
        persistShortcut(*binding, key);
    else
        defaults_.remove(key);
}

void AppState::installShortcutSettingsHandlers() {
    auto binding = [this](Published<ShortcutBinding>& property, const char* key) {
        connections_.push_back(property.observe([this, key](const ShortcutBinding& value) {
            persistShortcut(value, key);
            restartHotkeyMonitoring();
        }));
    };
    binding(holdShortcut, holdShortcutStorageKey);
    binding(toggleShortcut, toggleShortcutStorageKey);
    binding(copyAgainShortcut, copyAgainShortcutStorageKey);
    binding(cancelShortcut, cancelShortcutStorageKey);
    auto saved = [this](Published<std::optional<ShortcutBinding>>& property, const char* key) {
        connections_.push_back(property.observe([this, key](const std::optional<ShortcutBinding>& value) {
            persistOptionalShortcut(value, key);
        }));
    };
    saved(savedHoldCustomShortcut, savedHoldCustomShortcutStorageKey);
    saved(savedToggleCustomShortcut, savedToggleCustomShortcutStorageKey);
    saved(savedCopyAgainCustomShortcut, savedCopyAgainCustomShortcutStorageKey);
    saved(savedCancelCustomShortcut, savedCancelCustomShortcutStorageKey);
    // Their stored forms are written by the settings handlers; the running engine follows them here.
    connections_.push_back(isMouseDictationEnabled.observe([this](bool) { restartHotkeyMonitoring(); }));
    connections_.push_back(mouseDictationButton.observe([this](int) { restartHotkeyMonitoring(); }));
    connections_.push_back(isCommandModeEnabled.observe([this](bool) { restartHotkeyMonitoring(); }));
    connections_.push_back(commandModeStyle.observe([this](CommandModeStyle) { restartHotkeyMonitoring(); }));
    connections_.push_back(
        commandModeManualModifier.observe([this](CommandModeManualModifier) { restartHotkeyMonitoring(); }));
    // Macros are matched against their normalised commands.
    connections_.push_back(
        voiceMacros.observe([this](const std::vector<VoiceMacro>&) { precomputeMacros(); }));
}

bool AppState::applyPulledShortcutBindings(const std::map<std::string, Data>& pulled) {
    std::map<std::string, Data> local;
    for (const char* key : ShortcutSyncPolicy::bindingKeys)
        if (auto data = defaults_.dataValue(key)) local.emplace(key, *data);
    if (!ShortcutSyncPolicy::canApplyPulledBindings(pulled, local)) {
        log_.info("pulled shortcut bindings kept out: they would compete for the same keys");
        return false;
    }
    for (const char* key : ShortcutSyncPolicy::bindingKeys)
        if (auto it = pulled.find(key); it != pulled.end()) defaults_.set(key, it->second);
    return true;
}

// ---- Validation ----

std::optional<std::string> AppState::setShortcut(const ShortcutBinding& newBinding, ShortcutRole role) {
    const ShortcutBinding binding = newBinding.normalizedForStorageMigration();
    auto clash = [&](const ShortcutBinding& other, ShortcutRole otherRole) {
        return binding.conflicts(other, role, otherRole);
    };
    switch (role) {
    case ShortcutRole::Hold:
    case ShortcutRole::Toggle: {
        const bool isHold = role == ShortcutRole::Hold;
        const ShortcutBinding& partner = isHold ? toggleShortcut() : holdShortcut();
        if (clash(partner, isHold ? ShortcutRole::Toggle : ShortcutRole::Hold))
            return "Hold and tap shortcuts must be distinct.";
        if (clash(cancelShortcut(), ShortcutRole::Cancel))
            return "This shortcut is already used by Cancel Dictation.";
        if (clash(copyAgainShortcut(), ShortcutRole::CopyAgain))
            return "This shortcut is already used by Paste Again.";
        break;
    }
    case ShortcutRole::CopyAgain:
        if (clash(cancelShortcut(), ShortcutRole::Cancel))
            return "Paste Again cannot share a shortcut with Cancel Dictation.";
        if (clash(holdShortcut(), ShortcutRole::Hold))
            return "Paste Again cannot share a shortcut with Hold to Talk.";
        if (clash(toggleShortcut(), ShortcutRole::Toggle))
            return "Paste Again cannot share a shortcut with Tap to Toggle.";
        if (isCommandModeEnabled() && commandModeStyle() == CommandModeStyle::Manual &&
            bindingCollides(binding, commandModeManualModifier()))
            return "Paste Again cannot share the Edit Mode modifier.";
        break;
    case ShortcutRole::Cancel:
        if (binding.kind != ShortcutBindingKind::Key)
            return "Cancel Dictation must use a regular key, optionally with modifiers.";
        if (clash(holdShortcut(), ShortcutRole::Hold))
            return "Cancel Dictation cannot share a shortcut with Hold to Talk.";
        if (clash(toggleShortcut(), ShortcutRole::Toggle))
            return "Cancel Dictation cannot share a shortcut with Tap to Toggle.";
        if (clash(copyAgainShortcut(), ShortcutRole::CopyAgain))
            return "This shortcut is already used by Paste Again.";
        break;
    }
    switch (role) {
    case ShortcutRole::Hold:
        if (isCustomBinding(binding)) savedHoldCustomShortcut.set(binding);
        holdShortcut.set(binding);
        break;
    case ShortcutRole::Toggle:
        if (isCustomBinding(binding)) savedToggleCustomShortcut.set(binding);
        toggleShortcut.set(binding);
        break;
    case ShortcutRole::CopyAgain:
        if (isCustomBinding(binding)) savedCopyAgainCustomShortcut.set(binding);
        copyAgainShortcut.set(binding);
        break;
    case ShortcutRole::Cancel:
        if (binding != ShortcutBinding::defaultCancel()) savedCancelCustomShortcut.set(binding);
        cancelShortcut.set(binding);
        break;
    }
    return std::nullopt;
}

std::optional<ShortcutBinding> AppState::savedCustomShortcut(ShortcutRole role) const {
    switch (role) {
    case ShortcutRole::Hold: return savedHoldCustomShortcut();
    case ShortcutRole::Toggle: return savedToggleCustomShortcut();
    case ShortcutRole::CopyAgain: return savedCopyAgainCustomShortcut();
    case ShortcutRole::Cancel: return savedCancelCustomShortcut();
    }
    return std::nullopt;
}

bool AppState::bindingCollides(const ShortcutBinding& binding, CommandModeManualModifier modifier) {
    if (!binding.isEnabled()) return false;
    const ShortcutModifiers flag = shortcutModifiers(modifier);
    if (binding.modifiers.contains(flag)) return true;
    if (binding.kind == ShortcutBindingKind::ModifierKey) {
        auto own = ShortcutBinding::modifierForKeyCode(binding.keyCode);
        return own && *own == flag;
    }
    return false;
}

std::optional<std::string> AppState::commandModeManualModifierCollisionMessage(
    CommandModeManualModifier modifier, const std::optional<ShortcutBinding>& holdBinding,
    const std::optional<ShortcutBinding>& toggleBinding,
    const std::optional<ShortcutBinding>& copyAgainBinding) const {
    const ShortcutBinding hold = holdBinding.value_or(holdShortcut());
    const ShortcutBinding toggle = toggleBinding.value_or(toggleShortcut());
    const ShortcutBinding copyAgain = copyAgainBinding.value_or(copyAgainShortcut());
    const ShortcutModifiers flag = shortcutModifiers(modifier);
    auto contains = [&](const ShortcutBinding& b) { return b.isEnabled() && b.modifiers.contains(flag); };
    auto isKey = [&](const ShortcutBinding& b) {
        if (b.kind != ShortcutBindingKind::ModifierKey) return false;
        auto own = ShortcutBinding::modifierForKeyCode(b.keyCode);
        return own && *own == flag;
    };
    if (contains(hold)) return "That modifier is already part of the hold shortcut.";
    if (contains(toggle)) return "That modifier is already part of the tap shortcut.";
    if (contains(copyAgain)) return "That modifier is already part of the Paste Again shortcut.";
    if (isKey(hold)) return "That modifier is already the hold shortcut.";
    if (isKey(toggle)) return "That modifier is already the tap shortcut.";
    if (isKey(copyAgain)) return "That modifier is already the Paste Again shortcut.";
    return std::nullopt;
}

std::optional<std::string> AppState::setCommandModeEnabled(bool enabled) {
    isCommandModeEnabled.set(enabled);
    if (enabled && commandModeStyle() == CommandModeStyle::Manual)
        return commandModeManualModifierCollisionMessage(commandModeManualModifier());
    return std::nullopt;
}

std::optional<std::string> AppState::setCommandModeStyle(CommandModeStyle style) {
    commandModeStyle.set(style);
    if (style == CommandModeStyle::Manual && isCommandModeEnabled())
        return commandModeManualModifierCollisionMessage(commandModeManualModifier());
    return std::nullopt;
}

std::optional<std::string> AppState::setCommandModeManualModifier(CommandModeManualModifier modifier) {
    commandModeManualModifier.set(modifier);
    if (isCommandModeEnabled() && commandModeStyle() == CommandModeStyle::Manual)
        return commandModeManualModifierCollisionMessage(modifier);
    return std::nullopt;
}

std::optional<std::string> AppState::commandModeManualModifierValidationMessage() const {
    if (!isCommandModeEnabled() || commandModeStyle() != CommandModeStyle::Manual) return std::nullopt;
    return commandModeManualModifierCollisionMessage(commandModeManualModifier());
}

ShortcutConfiguration AppState::activeShortcutConfiguration() const {
    ShortcutConfiguration c{effectiveHoldShortcut(), effectiveToggleShortcut(), copyAgainShortcut(),
                            cancelShortcut(), ShortcutModifiers::none()};
    if (isCommandModeEnabled() && commandModeStyle() == CommandModeStyle::Manual)
        c.permittedAdditionalExactMatchModifiers = shortcutModifiers(commandModeManualModifier());
    return c;
}

bool AppState::usesFnShortcut() const {
    for (const ShortcutBinding* b :
         {&holdShortcut(), &toggleShortcut(), &copyAgainShortcut(), &cancelShortcut()})
        if (b->isEnabled() && (b->keyCode == 63 || b->modifiers.contains(ShortcutModifiers::function())))
            return true;
    return false;
}

std::string AppState::shortcutStatusText() const {
    if (hotkeyMonitoringErrorMessage()) return "Global shortcuts unavailable";
    std::optional<std::string> holdName, toggleName;
    if (holdShortcut().isEnabled()) holdName = effectiveHoldShortcut().displayName();
    if (toggleShortcut().isEnabled()) toggleName = effectiveToggleShortcut().displayName();
    if (const auto& desktop = desktopShortcuts()) {
        // The desktop's keys are the keys: named as it reports them, never as recorded here.
        if (!desktop->problem.empty()) return "Global shortcuts unavailable";
        if (!desktop->answered) return "Waiting for your desktop's shortcut keys";
        holdName = desktop->triggerFor("hold");
        toggleName = desktop->triggerFor("toggle");
        if (holdName && holdName->empty()) holdName.reset();
        if (toggleName && toggleName->empty()) toggleName.reset();
        if (!holdName && !toggleName) return DesktopPlaces::noShortcutKeyAssigned(desktop->desktop);
    }
    if (holdName && toggleName) return "Hold " + *holdName + " or tap " + *toggleName + " to dictate";
    if (holdName) return "Hold " + *holdName + " to dictate";
    if (toggleName) return "Tap " + *toggleName + " to dictate";
    return "No dictation shortcut enabled";
}

int AppState::shortcutStartDelayMilliseconds() const { return roundedMilliseconds(shortcutStartDelay()); }
int AppState::shortcutStopDelayMilliseconds() const { return roundedMilliseconds(shortcutStopDelay()); }

// ---- Monitoring ----

void AppState::startHotkeyMonitoring() {
    shouldMonitorHotkeys_ = true;
    auto& main = services_.main;
    hotkeyManager_.onShortcutEvent = [this, &main](ShortcutEvent event) {
        // Always later, after the event tap's callback returned, in arrival order.
        main.post(lifetime_.guard([this, event] { handleShortcutEvent(event); }));
    };
    hotkeyManager_.onCancelKeyPressed = [this, alive = lifetime_.token()] {
        return !alive.expired() && handleCancelKeyPress();
    };
    hotkeyManager_.onMouseButtonEvent = [this, alive = lifetime_.token()](bool isDown) {
        return !alive.expired() && handleMouseDictationButtonEvent(isDown);
    };
    restartHotkeyMonitoring();
}

void AppState::stopHotkeyMonitoring() {
    shouldMonitorHotkeys_ = false;
    hotkeyMonitoringErrorMessage.set(std::nullopt);
    hotkeyManager_.onShortcutEvent = nullptr;
    hotkeyManager_.onCancelKeyPressed = nullptr;
    hotkeyManager_.onMouseButtonEvent = nullptr;
    hotkeyManager_.stop();
}

void AppState::restartHotkeyMonitoring() {
    if (!shouldMonitorHotkeys_ || isCapturingShortcut || isAwaitingMicrophonePermission_) {
        hotkeyManager_.stop();
        return;
    }
    std::optional<int> button;
    if (isMouseDictationEnabled()) button = mouseDictationButton();
    auto started = hotkeyManager_.start(activeShortcutConfiguration(), button);
    if (started) {
        hotkeyMonitoringErrorMessage.set(std::nullopt);
        return;
    }
    const std::string message = localizedDescription(started.error(), AppName::displayName());
    hotkeyMonitoringErrorMessage.set(message);
    log_.error("Hotkey monitoring failed to start: %s", message.c_str());
}

void AppState::recheckHotkeyPermissions() {
    hasAccessibility.set(services_.permissions.isAccessibilityTrusted(false));
    if (hasAccessibility()) accessibilityLostAfterUpdate.set(false);
    restartHotkeyMonitoring();
}

// ---- Events ----

void AppState::resetShortcutSession() { shortcutSessionController_.reset(); }

void AppState::handleShortcutEvent(ShortcutEvent event) {
    if (event == ShortcutEvent::CopyAgainTriggered) {
        copyLastTranscriptToPasteboard();
        return;
    }
    auto action = shortcutSessionController_.handle(event, isTranscribing());
    if (!action) {
        if ((event == ShortcutEvent::HoldActivated || event == ShortcutEvent::ToggleActivated) &&
            !shortcutSessionController_.activeMode && isTranscribing())
            tellStartRefusedWhileTranscribing();
        return;
    }
    switch (action->kind) {
    case DictationShortcutAction::Kind::Start:
        log_.info("Shortcut start fired for mode %s", std::string(talvora::rawValue(action->mode)).c_str());
        scheduleShortcutStart(action->mode);
        break;
    case DictationShortcutAction::Kind::Stop:
        cancelPendingShortcutStart(true);
        if (isRecording()) {
            stoppedInOwnInterface_ = false;
            requestStopAndTranscribe();
        } else {
            // Released before the delayed start fired (or while the start waited for the selection):
            // nothing records.
            resolvingStartAttempt_.reset();
            resetShortcutSession();
            activeRecordingTriggerMode_.reset();
        }
        break;
    case DictationShortcutAction::Kind::SwitchedToToggle:
        // Said in the log: a dictation that no longer stops when the key is let go must be explained.
        log_.info("%s was tapped during the hold: the dictation goes on hands-free until it is tapped again",
                  effectiveToggleShortcut().displayName().c_str());
        if (isRecording()) {
            activeRecordingTriggerMode_ = RecordingTriggerMode::Toggle;
            dictation_.overlay.setRecordingTriggerMode(RecordingTriggerMode::Toggle, true);
        } else if (pendingShortcutStartMode_) {
            pendingShortcutStartMode_ = RecordingTriggerMode::Toggle;
        }
        break;
    }
}

bool AppState::handleCancelKeyPress() {
    if (isTranscribing()) {
        cancelTranscription();
        return true;
    }
    if (pendingShortcutStartMode_ == RecordingTriggerMode::Toggle ||
        activeRecordingTriggerMode_ == RecordingTriggerMode::Toggle) {
        cancelDictationSession();
        return true;
    }
    return false;
}

void AppState::tellStartRefusedWhileTranscribing() {
    // Only one dictation is transcribed at a time: a user who goes on speaking must see that this one is
    // not being recorded.
    log_.info("a new dictation cannot start while the last one is transcribed; told the user");
    dictation_.overlay.clearPendingDismissal();
    dictation_.overlay.presentDictationNotice(kFinishCurrentDictationFirst);
    // The notice closes the overlay when it ends; the work still under way shows again.
    const std::uint64_t run = ++refusedStartNotices_;
    services_.main.after(DictationOverlay::kNoticeSeconds, lifetime_.guard([this, run] {
        if (run != refusedStartNotices_ || !isTranscribing()) return;
        if (cleaningUpShown_)
            dictation_.overlay.presentDictationCleaningUp();
        else
            dictation_.overlay.presentDictationTranscribing();
    }));
}

bool AppState::handleMouseDictationButtonEvent(bool isDown) {
    if (isDown) {
        if (!shortcutSessionController_.activeMode && isTranscribing()) tellStartRefusedWhileTranscribing();
        if (shortcutSessionController_.activeMode || isTranscribing()) return false;
        isMouseHoldSessionActive_ = true;
        services_.main.post(lifetime_.guard([this] {
            if (!isMouseHoldSessionActive_) return;
            handleShortcutEvent(ShortcutEvent::HoldActivated);
            if (shortcutSessionController_.activeMode != RecordingTriggerMode::Hold)
                isMouseHoldSessionActive_ = false;
        }));
        return true;
    }
    if (!isMouseHoldSessionActive_) return false;
    services_.main.post(lifetime_.guard([this] {
        if (!isMouseHoldSessionActive_) return;
        isMouseHoldSessionActive_ = false;
        handleShortcutEvent(ShortcutEvent::HoldDeactivated);
    }));
    return true;
}

bool AppState::manualCommandModifierHeld() const {
    const ShortcutModifiers held =
        ShortcutBinding::modifiersFor(hotkeyManager_.inputState().pressedModifierKeyCodes);
    return held.contains(shortcutModifiers(commandModeManualModifier()));
}

void AppState::scheduleShortcutStart(RecordingTriggerMode mode) {
    startedInOwnInterface_ = false;
    stoppedInOwnInterface_ = false;
    pendingShortcutStartTask_.cancel();
    pendingShortcutStartTask_ = {};
    pendingSelectionRequest_.reset();
    pendingManualCommandInvocation_ = false;
    // The selection as it is when the shortcut goes down; only Edit Mode needs it, and reading it takes
    // an accessibility round trip, so it is asked for only then.
    if (isCommandModeEnabled()) {
        auto request = std::make_shared<SelectionRequest>();
        pendingSelectionRequest_ = request;
        dictation_.context.collectSelectionSnapshot(
            [request](AppSelectionSnapshot snapshot) { request->finish(std::move(snapshot)); });
    }
    pendingManualCommandInvocation_ = manualCommandModifierHeld();
    pendingShortcutStartMode_ = mode;
    const double delay = shortcutStartDelay();
    if (delay > 0) {
        pendingShortcutStartTask_ = services_.main.after(delay, lifetime_.guard([this] {
            if (!pendingShortcutStartMode_) return;
            pendingShortcutStartTask_ = {};
            const RecordingTriggerMode pending = *std::exchange(pendingShortcutStartMode_, std::nullopt);
            startRecording(pending);
        }));
        return;
    }
    pendingShortcutStartMode_.reset();
    startRecording(mode);
}

void AppState::cancelPendingShortcutStart(bool resetMode) {
    pendingShortcutStartTask_.cancel();
    pendingShortcutStartTask_ = {};
    pendingSelectionRequest_.reset();
    pendingManualCommandInvocation_ = false;
    if (resetMode) pendingShortcutStartMode_.reset();
}

std::optional<AppState::SessionIntent> AppState::resolveSessionIntent(RecordingTriggerMode triggerMode,
                                                                      const AppSelectionSnapshot& snapshot,
                                                                      bool manualCommandRequested) {
    if (!isCommandModeEnabled()) return SessionIntent::dictation();
    const std::string selection = snapshot.selectedText.value_or("");
    const bool hasSelection = !appstate::trimmed(selection).empty();
    if (commandModeStyle() == CommandModeStyle::Automatic)
        return hasSelection ? SessionIntent::command(CommandInvocation::Automatic, selection)
                            : SessionIntent::dictation();
    const ShortcutBinding trigger =
        triggerMode == RecordingTriggerMode::Toggle ? effectiveToggleShortcut() : effectiveHoldShortcut();
    if (trigger.kind == ShortcutBindingKind::ModifierKey) {
        auto own = ShortcutBinding::modifierForKeyCode(trigger.keyCode);
        if (own && *own == shortcutModifiers(commandModeManualModifier())) return SessionIntent::dictation();
    }
    if (auto collision = commandModeManualModifierCollisionMessage(commandModeManualModifier())) {
        rejectInvalidCommandModeModifier(triggerMode, *collision);
        return std::nullopt;
    }
    if (manualCommandRequested) {
        if (hasSelection) return SessionIntent::command(CommandInvocation::Manual, selection);
        rejectCommandModeSelectionRequirement(triggerMode);
        return std::nullopt;
    }
    return SessionIntent::dictation();
}

void AppState::rejectStart(RecordingTriggerMode triggerMode, const std::string& error,
                           const std::string& status, const std::string& debug) {
    currentSessionIntent_ = SessionIntent::dictation();
    activeRecordingTriggerMode_.reset();
    pendingSelectionRequest_.reset();
    pendingManualCommandInvocation_ = false;
    errorMessage.set(error);
    statusText.set(status);
    debugStatusMessage.set(debug);
    resetShortcutSession();
    if (triggerMode == RecordingTriggerMode::Toggle) cancelPendingShortcutStart(true);
    playAlertSound(errorSoundName());
    scheduleReadyStatusReset(2.0, std::set<std::string>{status});
}

void AppState::rejectInvalidCommandModeModifier(RecordingTriggerMode triggerMode,
                                                const std::string& message) {
    rejectStart(triggerMode, message, "Fix Edit Mode modifier",
                "Edit mode modifier conflicts with dictation shortcuts");
}

void AppState::rejectCommandModeSelectionRequirement(RecordingTriggerMode triggerMode) {
    rejectStart(triggerMode, "Select text to transform first.", "Select text to transform first",
                "Edit mode requires selected text");
}

} // namespace talvora
