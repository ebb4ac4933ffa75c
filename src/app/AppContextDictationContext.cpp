#include "app/AppContextDictationContext.h"

#include "context/AppContextService.h"
#include "context/ScreenTextService.h"

namespace talvora {

AppContextDictationContext::AppContextDictationContext(AppContextService& service,
                                                       ScreenTextService* screenText,
                                                       FrontmostApplicationReader& frontmost)
    : service_(service), screenText_(screenText), frontmost_(frontmost) {}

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

} // namespace talvora
