#include "ui/setup/SetupFlow.h"

#include "ShortcutCore/ShortcutRole.h"
#include "app/DesktopPlaces.h"
#include "platform/Permissions.h"

#include <algorithm>

namespace talvora {

std::vector<HowToRow> readyStepRows(const ShortcutBinding& hold, const ShortcutBinding& toggle,
                                    const ShortcutBinding& copyAgain, const DesktopShortcutsState* desktop,
                                    std::optional<bool> statusArea, DesktopKind desktopKind) {
    std::vector<HowToRow> rows;
    if (desktop && desktop->route == DesktopShortcutsState::Route::Unavailable) {
        // Nothing sees the recorded keys here: only what does start a dictation is named.
        if (desktop->hasCommandKey())
            rows.push_back(
                {"switch.2", "Press " + desktop->commandShortcut->triggerDescription + " to start and stop"});
        else if (statusArea == false)
            rows.push_back({"macwindow", "Start and stop dictation from the Dashboard"});
        else
            rows.push_back({"macwindow", "Start and stop dictation from the tray icon or the Dashboard"});
    } else {
        // Where the desktop's shortcut service owns the keys, they are the keys it reports (the user may
        // have changed them in its settings), not the ones recorded here.
        const bool desktopKeys = desktop && desktop->namesKeys();
        auto keyOf = [&](const ShortcutBinding& binding, ShortcutRole role) -> std::optional<std::string> {
            if (!desktopKeys)
                return binding.isEnabled() ? std::optional(binding.displayName()) : std::nullopt;
            auto trigger = desktop->triggerFor(desktopShortcutId(role));
            if (!trigger || trigger->empty()) return std::nullopt;
            return trigger;
        };
        const auto holdKey = keyOf(hold, ShortcutRole::Hold);
        const auto toggleKey = keyOf(toggle, ShortcutRole::Toggle);
        const auto copyAgainKey = keyOf(copyAgain, ShortcutRole::CopyAgain);
        if (holdKey) rows.push_back({"keyboard", "Hold " + *holdKey + " to record"});
        if (toggleKey) rows.push_back({"switch.2", "Tap " + *toggleKey + " to start and stop"});
        if (desktopKeys && !holdKey && !toggleKey)
            rows.push_back({"keyboard", DesktopPlaces::noShortcutKeyAssigned(desktopKind)});
        if (copyAgainKey)
            rows.push_back(
                {"arrow.uturn.backward", "Press " + *copyAgainKey + " to re-insert your last dictation"});
    }
    if (statusArea == false) rows.push_back({"info.circle", DesktopPlaces::noStatusIcons(desktopKind)});
    rows.push_back(
        {"doc.on.clipboard", "Text is typed at your cursor — or offered to copy if no field is focused"});
    return rows;
}

std::string readyStepText(const std::string& displayName, std::optional<bool> statusArea) {
    if (statusArea == false)
        return "Start " + displayName +
               " again from your applications to open the Dashboard anytime: your history, dictionary, "
               "snippets, and transforms.";
    return displayName + " lives in your system tray. Open the Dashboard anytime to see your history, "
                         "dictionary, snippets, and transforms.";
}

SetupFlow::SetupFlow(Services services) : services_(std::move(services)) {}

SetupFlow::~SetupFlow() { disappear(); }

// ---- Lifecycle ----

void SetupFlow::appear() {
    // A microphone allowed before setup shows as granted at once; nothing here ever takes it back.
    if (services_.permissions.microphoneAuthorization() == MicrophoneAuthorization::Authorized)
        micPermissionGranted_ = true;
    accessibilityGranted_ = readAccessibility();
    appeared_ = true;
    startAccessibilityPoll();
    changed.emit();
}

void SetupFlow::disappear() {
    // Gone already, or never shown: nothing to undo.
    if (!appeared_) return;
    appeared_ = false;
    accessibilityTimer_.cancel();
    accessibilityTimer_ = {};
    // Whatever the recorders did, the global shortcuts run again once the window is gone.
    if (services_.setCapturingShortcut) services_.setCapturingShortcut(false);
}

void SetupFlow::startAccessibilityPoll() {
    accessibilityTimer_.cancel();
    accessibilityTimer_ =
        services_.main.every(kAccessibilityPollInterval,
                             lifetime_.guard([this] { setAccessibilityGranted(readAccessibility()); }));
}

bool SetupFlow::readAccessibility() const {
    // Typing needs trust; reading other applications' text fields needs their accessibility interface.
    return services_.permissions.isAccessibilityTrusted(false) &&
           services_.permissions.isAccessibilityInterfaceEnabled();
}

void SetupFlow::setAccessibilityGranted(bool granted) {
    if (granted == accessibilityGranted_) return;
    accessibilityGranted_ = granted;
    changed.emit();
}

// ---- Navigation ----

int SetupFlow::currentStepIndex() const {
    return static_cast<int>(std::find(kAllSetupSteps.begin(), kAllSetupSteps.end(), currentStep_) -
                            kAllSetupSteps.begin());
}

bool SetupFlow::canContinueFromCurrentStep() const {
    if (currentStep_ == SetupStep::Permissions) return micPermissionGranted_ && accessibilityGranted_;
    return true;
}

bool SetupFlow::showAccessibilityEscapeHatch() const {
    return currentStep_ == SetupStep::Permissions && micPermissionGranted_ && !accessibilityGranted_;
}

void SetupFlow::goTo(SetupStep step) {
    if (step == currentStep_) return;
    currentStep_ = step;
    changed.emit();
}

void SetupFlow::continueForward() {
    if (!showsContinue() || !canContinueFromCurrentStep()) return;
    goTo(kAllSetupSteps[static_cast<size_t>(currentStepIndex() + 1)]);
}

void SetupFlow::continueAnyway() {
    if (!showAccessibilityEscapeHatch()) return;
    goTo(kAllSetupSteps[static_cast<size_t>(currentStepIndex() + 1)]);
}

void SetupFlow::goBack() {
    if (!showsBack()) return;
    goTo(kAllSetupSteps[static_cast<size_t>(currentStepIndex() - 1)]);
}

void SetupFlow::getStarted() {
    if (!showsGetStarted() || completing_) return;
    // Finishing closes the window; a second press before that must not finish twice.
    completing_ = true;
    if (services_.onComplete) services_.onComplete();
}

void SetupFlow::pressDefaultButton() {
    if (showsGetStarted())
        getStarted();
    else
        continueForward();
}

// ---- Permissions ----

void SetupFlow::requestMicPermission() {
    if (!services_.requestMicrophoneAccess) return;
    services_.requestMicrophoneAccess(lifetime_.guard([this](bool granted) {
        if (granted == micPermissionGranted_) return;
        micPermissionGranted_ = granted;
        changed.emit();
    }));
}

void SetupFlow::requestAccessibility() {
    auto& permissions = services_.permissions;
    if (!permissions.isAccessibilityInterfaceEnabled()) permissions.enableAccessibilityInterface();
    if (!permissions.isAccessibilityTrusted(true) && services_.openPrivacySettingsPane)
        services_.openPrivacySettingsPane(kPrivacyAccessibilityPane);
    // The poll shows the outcome.
}

} // namespace talvora
