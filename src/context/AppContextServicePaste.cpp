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

// A focused element of these kinds tells nothing about a text field: a container that hands its focus on,
// or an element whose kind cannot be told.
bool saysNothingAboutText(std::optional<AccessibilityRole> role) {
    return !role || role == AccessibilityRole::Application || role == AccessibilityRole::Window ||
           role == AccessibilityRole::Group || role == AccessibilityRole::Other;
}

} // namespace

struct AppContextService::FocusCheck {
    std::stop_token stop;
    std::function<void(EditableFocus)> complete;
    FrontmostApplication application;
    EditableFocus verdict = EditableFocus::Unknown; // the latest check's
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
    // Shift+Insert: both selections get the text, whichever of them the program pastes.
    if (linuxapplicationaliases::pastesPrimarySelection(*bundleIdentifier) ||
        linuxapplicationaliases::pastesOnShiftInsert(*bundleIdentifier))
        return KeyChord::primarySelectionPaste();
    if (linuxapplicationaliases::isTerminal(*bundleIdentifier)) return KeyChord::terminalPaste();
    return KeyChord::paste();
}

EditableFocus AppContextService::focusedElementAcceptance(const FrontmostApplication& application) {
    const bool alwaysPastes = alwaysAcceptsPaste(application.bundleIdentifier);
    auto element = accessibility_.frontApplicationElement(application);
    auto focused = element->focusedElement();
    // Without a focused element the tree cannot say where the caret is: an application that takes no
    // part in accessibility (Qt 5 programs without the bridge, many terminals) or does not answer, one
    // whose tree is not built yet, or a toolkit that marks nothing focused. Its window is in front and the
    // user typed there. The applications that always take a paste count only without any tree.
    if (!focused) {
        if (!element->role() && alwaysPastes) return EditableFocus::Editable;
        return EditableFocus::Unknown;
    }
    const auto role = focused->role();
    if (isTextRole(role)) return EditableFocus::Editable;
    if (focused->isSecureTextField() == true) return EditableFocus::Editable;
    const auto editable = focused->isEditable();
    // A settable value alone would take in sliders and check boxes: it counts only for editable text.
    if (!isValueControl(role)) {
        if (editable == true && focused->isValueSettable() == true) return EditableFocus::Editable;
        // A caret and a text value, unless the platform says the element is read-only (labels and
        // documents have both, and a paste there would be lost).
        if (editable != false && focused->selectedTextRange() && focused->value())
            return EditableFocus::Editable;
    }
    if (alwaysPastes) return EditableFocus::Editable;
    // A focused window, panel, page or scroll area (toolkits mark those that hand their focus on), or an
    // element of no known kind, says nothing about the field inside it; read-only text there does.
    if (saysNothingAboutText(role) && !(editable == false && focused->value())) return EditableFocus::Unknown;
    // A web document with no text and no content to read: some browser engines show their page on the bus
    // only as that, whatever field of it has the caret. It says nothing about the field.
    if (role == AccessibilityRole::WebArea && focused->value().value_or("").empty()) {
        const auto children = focused->children();
        if (!children || children->empty()) return EditableFocus::Unknown;
    }
    // Read, and it takes no text: a button, a list, a menu, read-only text or a page.
    return EditableFocus::NotEditable;
}

// ---- The editable-focus check: one check, then retries on timers while the tree appears ----

void AppContextService::editableFocus(std::function<void(EditableFocus)> done) {
    auto check = std::make_shared<FocusCheck>();
    raceWithTimeout<EditableFocus>(
        main_, kEditableFocusTimeout,
        [this, check](std::stop_token stop, std::function<void(EditableFocus)> complete) {
            check->stop = stop;
            check->complete = std::move(complete);
            runFocusStep(check, &AppContextService::firstFocusStep);
        },
        lifetime_.guard([done = std::move(done)](std::optional<EditableFocus> focus) {
            done(focus.value_or(EditableFocus::Unknown));
        }));
}

void AppContextService::isEditableElementFocused(std::function<void(bool)> done) {
    editableFocus([done = std::move(done)](EditableFocus focus) { done(focus == EditableFocus::Editable); });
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
    case FocusOutcome::Decided: check->complete(check->verdict); return;
    case FocusOutcome::Wait:
        main_.after(kFocusRetryInterval, lifetime_.guard([this, check] {
            if (!check->stop.stop_requested()) runFocusStep(check, &AppContextService::retryFocusStep);
        }));
        return;
    }
}

AppContextService::FocusOutcome AppContextService::firstFocusStep(FocusCheck& check) {
    auto front = workspace_.readFrontmostApplication();
    if (!front.application) {
        // No application in front takes nothing; a look at the front that timed out tells nothing.
        check.verdict = front.answered ? EditableFocus::NotEditable : EditableFocus::Unknown;
        return FocusOutcome::Decided;
    }
    check.application = *front.application;
    check.verdict = focusedElementAcceptance(check.application);
    if (check.verdict == EditableFocus::Editable) return FocusOutcome::Decided;
    if (primer_.prime(check.application.processIdentifier)) {
        check.remaining = kFocusRetries;
        return FocusOutcome::Wait;
    }
    if (primer_.escalate(check.application.processIdentifier)) {
        check.escalating = true;
        check.remaining = kFocusRetries;
        return FocusOutcome::Wait;
    }
    return FocusOutcome::Decided;
}

AppContextService::FocusOutcome AppContextService::retryFocusStep(FocusCheck& check) {
    check.verdict = focusedElementAcceptance(check.application);
    if (check.verdict == EditableFocus::Editable) return FocusOutcome::Decided;
    if (--check.remaining > 0) return FocusOutcome::Wait;
    if (!check.escalating && primer_.escalate(check.application.processIdentifier)) {
        check.escalating = true;
        check.remaining = kFocusRetries;
        return FocusOutcome::Wait;
    }
    return FocusOutcome::Decided;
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
