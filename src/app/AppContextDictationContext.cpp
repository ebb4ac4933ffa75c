#include "app/AppContextDictationContext.h"

#include "context/AppContextService.h"
#include "context/ScreenTextService.h"
#include "context/UserFrontApplication.h"

namespace talvora {

AppContextDictationContext::AppContextDictationContext(AppContextService& service,
                                                       ScreenTextService* screenText,
                                                       FrontmostApplicationReader& frontmost)
    : service_(service), screenText_(screenText), frontmost_(frontmost) {}

AppContextDictationContext::AppContextDictationContext(
    AppContextService& service, ScreenTextService* screenText, UserFrontApplication& frontmost,
    std::function<void(std::function<void(bool)>)> returnKeyboard,
    std::function<KeyboardHolder()> keyboardHolder)
    : service_(service), screenText_(screenText), frontmost_(frontmost), user_(&frontmost),
      returnKeyboard_(std::move(returnKeyboard)), keyboardHolder_(std::move(keyboardHolder)) {}

void AppContextDictationContext::collectSelectionSnapshot(std::function<void(AppSelectionSnapshot)> done) {
    service_.collectSelectionSnapshot(std::move(done));
}
void AppContextDictationContext::collectContext(std::function<void(AppContext)> done) {
    service_.collectContext(std::move(done));
}
void AppContextDictationContext::accessibilityAvailability(std::function<void(AXAvailability)> done) {
    service_.accessibilityAvailability(std::move(done));
}
void AppContextDictationContext::editableFocus(std::function<void(EditableFocus)> done) {
    service_.editableFocus(std::move(done));
}
void AppContextDictationContext::currentTextBeforeCaret(
    std::function<void(std::optional<std::string>)> done) {
    service_.currentTextBeforeCaret(std::move(done));
}

void AppContextDictationContext::selectTextImmediatelyBeforeCaret(std::string text,
                                                                  std::function<void(bool)> done) {
    service_.selectTextImmediatelyBeforeCaret(std::move(text), std::move(done));
}
bool AppContextDictationContext::alwaysAcceptsPaste(std::optional<std::string_view> bundleID) {
    return service_.alwaysAcceptsPaste(bundleID);
}
void AppContextDictationContext::visibleText(std::function<void(std::optional<std::string>)> done) {
    if (!screenText_) {
        done(std::nullopt);
        return;
    }
    screenText_->visibleText(std::move(done));
}
std::optional<FrontmostApplication> AppContextDictationContext::frontmostApplication() {
    return frontmost_.frontmostApplication();
}
std::optional<FrontmostApplication> AppContextDictationContext::userApplication() {
    return user_ ? user_->userApplication() : frontmost_.frontmostApplication();
}
void AppContextDictationContext::returnKeyboardToUser(std::function<void(bool)> done) {
    if (!returnKeyboard_) {
        done(true);
        return;
    }
    // Once ours let it go, the front is read again where reading it may take a while (the accessibility
    // tree), so that what is asked of it next is current. The tree may still name our window a moment
    // after the X server told that ours let the keyboard go (on KWin a paste then found "ours" in front
    // and the text was only offered for copying): it is read until it no longer does, for a moment at
    // most. A front that names nobody is no answer yet: on a Wayland desktop the tree names no active
    // window between ours letting go and the user's window being activated, and a field read then shows
    // nothing editable.
    returnKeyboard_([this, done = std::move(done)](bool returned) mutable {
        if (!returned) {
            done(false);
            return;
        }
        service_.lookAtFrontUntil(
            [user = user_](const std::optional<FrontmostApplication>& front) {
                return !user || (front && !user->isOwn(front));
            },
            [done = std::move(done)](bool) { done(true); });
    });
}

KeyboardHolder AppContextDictationContext::keyboardHolder() {
    return keyboardHolder_ ? keyboardHolder_() : KeyboardHolder::Window;
}

} // namespace talvora
