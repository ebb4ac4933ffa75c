#pragma once

#include "app/DictationContext.h"

namespace talvora {

class AppContextService;
class ScreenTextService;

// The application's context service, screen text and window system behind the controller's view.
class AppContextDictationContext final : public DictationContext {
public:
    // `screenText` may be null: wake commands then see no screen text.
    AppContextDictationContext(AppContextService& service, ScreenTextService* screenText,
                               FrontmostApplicationReader& frontmost);

    void collectSelectionSnapshot(std::function<void(AppSelectionSnapshot)> done) override;
    void collectContext(std::function<void(AppContext)> done) override;
    void accessibilityAvailability(std::function<void(AXAvailability)> done) override;
    void editableFocus(std::function<void(EditableFocus)> done) override;
    void selectTextImmediatelyBeforeCaret(std::string text, std::function<void(bool)> done) override;
    bool alwaysAcceptsPaste(std::optional<std::string_view> bundleID) override;
    void visibleText(std::function<void(std::optional<std::string>)> done) override;
    std::optional<FrontmostApplication> frontmostApplication() override;

private:
    AppContextService& service_;
    ScreenTextService* screenText_;
    FrontmostApplicationReader& frontmost_;
};

} // namespace talvora
