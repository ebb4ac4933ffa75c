// Editable focus and paste acceptance: where a finished dictation can land.
#include "context/AppContextService.h"

#include "context/ContextText.h"
#include "context/LinuxApplicationAliases.h"
#include "context/UserTextInputAppStore.h"
#include "foundation/Text.h"
#include "foundation/Timeout.h"

#include <algorithm>
#include <array>
#include <set>

namespace talvora {

namespace {

// Terminals whose text area is no editable element, by bundle identifier (lower case).
const std::set<std::string>& textInputAppsCanonical() {
    static const std::set<std::string> apps = [] {
        constexpr std::array<std::string_view, 12> textInputApps{"com.apple.Terminal",
                                                                 "com.googlecode.iterm2",
                                                                 "com.mitchellh.ghostty",
                                                                 "net.kovidgoyal.kitty",
                                                                 "io.alacritty",
                                                                 "org.alacritty",
                                                                 "com.github.wez.wezterm",
                                                                 "co.zeit.hyper",
                                                                 "com.raphaelamorim.rio",
                                                                 "org.tabby",
                                                                 "dev.commandline.waveterm",
                                                                 "org.contourterminal.Contour"};
        std::set<std::string> lowered;
        for (auto id : textInputApps) lowered.insert(text::lowercased(id));
        return lowered;
    }();
    return apps;
}

constexpr std::string_view kWarpPrefix = "dev.warp.";

// Controls whose value is a position or a state, never text, whatever the platform says about it.
bool isValueControl(std::optional<AccessibilityRole> role) {
    if (!role) return false;
    switch (*role) {
    case AccessibilityRole::Button:
    case AccessibilityRole::CheckBox:
    case AccessibilityRole::RadioButton:
    case AccessibilityRole::Slider:
    case AccessibilityRole::PopUpButton: return true;
    default: return false;
    }
}

} // namespace

struct AppContextService::FocusCheck {
    std::stop_token stop;
    std::function<void(bool)> complete;
    FrontmostApplication application;
    bool escalating = false; // retries after switching the tree on, rather than after priming
    int remaining = 0;
};

bool AppContextService::isTextRole(std::optional<AccessibilityRole> role) {
    return role == AccessibilityRole::TextField || role == AccessibilityRole::TextArea ||
           role == AccessibilityRole::ComboBox || role == AccessibilityRole::SearchField;
}

bool AppContextService::alwaysAcceptsPaste(std::optional<std::string_view> bundleID) const {
    return alwaysAcceptsPaste(bundleID, defaults_);
}

bool AppContextService::alwaysAcceptsPaste(std::optional<std::string_view> bundleID,
                                           const SettingsStore& defaults) {
    if (!bundleID || bundleID->empty()) return false;
    const std::string lowered = text::lowercased(*bundleID);
    if (textInputAppsCanonical().contains(lowered)) return true;
    if (lowered.starts_with(kWarpPrefix)) return true;
    if (linuxapplicationaliases::isTerminal(lowered)) return true;
    return UserTextInputAppStore::alwaysPastes(bundleID, defaults);
}

KeyChord AppContextService::pasteChord(std::optional<std::string_view> bundleIdentifier) {
    if (!bundleIdentifier) return KeyChord::paste();
    if (linuxapplicationaliases::pastesPrimarySelection(*bundleIdentifier))
        return KeyChord::primarySelectionPaste();
    if (linuxapplicationaliases::isTerminal(*bundleIdentifier)) return KeyChord::terminalPaste();
    return KeyChord::paste();
}

bool AppContextService::focusedElementAcceptsText(const FrontmostApplication& application) {
    auto element = accessibility_.frontApplicationElement(application);
    auto focused = element->focusedElement();
    if (!focused) {
        // An application that answers with nothing focused takes no paste. One that takes no part in
        // accessibility at all (many terminals) cannot say: its window is in front, so the always-paste
        // list decides.
        return !element->role() && alwaysAcceptsPaste(application.bundleIdentifier);
    }
    const auto role = focused->role();
    if (isTextRole(role)) return true;
    if (focused->isSecureTextField() == true) return true;
    // A settable value alone would take in sliders and check boxes: it counts only for editable text.
    if (!isValueControl(role)) {
        if (focused->isValueSettable() == true && focused->isEditable() == true) return true;
        // A caret and a text value, unless the platform says the element is read-only (labels and
        // documents have both, and a paste there would be lost).
        if (focused->isEditable() != false && focused->selectedTextRange() && focused->value()) return true;
    }
    return alwaysAcceptsPaste(application.bundleIdentifier);
}

// ---- The editable-focus check: one check, then retries on timers while the tree appears ----

void AppContextService::isEditableElementFocused(std::function<void(bool)> done) {
    auto check = std::make_shared<FocusCheck>();
    raceWithTimeout<bool>(
        main_, kEditableFocusTimeout,
        [this, check](std::stop_token stop, std::function<void(bool)> complete) {
            check->stop = stop;
            check->complete = std::move(complete);
            runFocusStep(check, &AppContextService::firstFocusStep);
        },
        lifetime_.guard(
            [done = std::move(done)](std::optional<bool> accepted) { done(accepted.value_or(false)); }));
}

void AppContextService::runFocusStep(const std::shared_ptr<FocusCheck>& check,
                                     FocusOutcome (AppContextService::*step)(FocusCheck&)) {
    auto guard = guard_;
    queue_.async([this, guard, check, step] {
        std::shared_lock lock(guard->mutex);
        if (!guard->alive || check->stop.stop_requested()) return;
        FocusOutcome outcome = (this->*step)(*check);
        main_.post(lifetime_.guard([this, check, outcome] { continueFocusCheck(check, outcome); }));
    });
}

void AppContextService::continueFocusCheck(const std::shared_ptr<FocusCheck>& check, FocusOutcome outcome) {
    switch (outcome) {
    case FocusOutcome::Accepted: check->complete(true); return;
    case FocusOutcome::Rejected: check->complete(false); return;
    case FocusOutcome::Wait:
        main_.after(kFocusRetryInterval, lifetime_.guard([this, check] {
            if (!check->stop.stop_requested()) runFocusStep(check, &AppContextService::retryFocusStep);
        }));
        return;
    }
}

AppContextService::FocusOutcome AppContextService::firstFocusStep(FocusCheck& check) {
    auto application = workspace_.frontmostApplication();
    if (!application) return FocusOutcome::Rejected;
    check.application = *application;
    if (focusedElementAcceptsText(check.application)) return FocusOutcome::Accepted;
    if (primer_.prime(check.application.processIdentifier)) {
        check.remaining = kFocusRetries;
        return FocusOutcome::Wait;
    }
    if (primer_.escalate(check.application.processIdentifier)) {
        check.escalating = true;
        check.remaining = kFocusRetries;
        return FocusOutcome::Wait;
    }
    return FocusOutcome::Rejected;
}

AppContextService::FocusOutcome AppContextService::retryFocusStep(FocusCheck& check) {
    if (focusedElementAcceptsText(check.application)) return FocusOutcome::Accepted;
    if (--check.remaining > 0) return FocusOutcome::Wait;
    if (!check.escalating && primer_.escalate(check.application.processIdentifier)) {
        check.escalating = true;
        check.remaining = kFocusRetries;
        return FocusOutcome::Wait;
    }
    return FocusOutcome::Rejected;
}

// ---- Selecting the previous insertion ----

bool AppContextService::selectTextImmediatelyBeforeCaret(std::string_view text) {
    auto application = workspace_.frontmostApplication();
    if (!application) return false;
    auto focused = accessibility_.frontApplicationElement(*application)->focusedElement();
    if (!focused) return false;
    // A password field's text is never read, not even to compare it.
    if (focused->isSecure()) return false;
    auto value = focused->value();
    auto selection = focused->selectedTextRange();
    if (!value || value->empty() || !selection) return false;
    auto range = contexttext::rangeBeforeCaret(*value, *selection, text);
    if (!range) return false;
    return focused->setSelectedTextRange(*range);
}

} // namespace talvora
