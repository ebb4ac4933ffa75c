#pragma once

#include "app/DictationContext.h"

namespace talvora {

class AppContextService;
class ScreenTextService;
class UserFrontApplication;

// The application's context service, screen text and window system behind the controller's view.
class AppContextDictationContext final : public DictationContext {
public:
    // `screenText` may be null: wake commands then see no screen text.
    AppContextDictationContext(AppContextService& service, ScreenTextService* screenText,
                               FrontmostApplicationReader& frontmost);
    // The user's application as remembered (null: the one in front only), and the desktop's way to
    // give the keyboard back to it from our windows (empty: none).
    // `keyboardHolder` (may be empty: a window, always) says what would receive keys typed now.
    AppContextDictationContext(AppContextService& service, ScreenTextService* screenText,
                               UserFrontApplication& frontmost,
                               std::function<void(std::function<void(bool)>)> returnKeyboard,
                               std::function<KeyboardHolder()> keyboardHolder = {});

    void collectSelectionSnapshot(std::function<void(AppSelectionSnapshot)> done) override;
    void collectContext(std::function<void(AppContext)> done) override;
    void accessibilityAvailability(std::function<void(AXAvailability)> done) override;
    void editableFocus(std::function<void(EditableFocus)> done) override;
    void selectTextImmediatelyBeforeCaret(std::string text, std::function<void(bool)> done) override;
    void currentTextBeforeCaret(std::function<void(std::optional<std::string>)> done) override;
    bool alwaysAcceptsPaste(std::optional<std::string_view> bundleID) override;
    void visibleText(std::function<void(std::optional<std::string>)> done) override;
    std::optional<FrontmostApplication> frontmostApplication() override;
    std::optional<FrontmostApplication> userApplication() override;
    void returnKeyboardToUser(std::function<void(bool)> done) override;
    KeyboardHolder keyboardHolder() override;

private:
    AppContextService& service_;
    ScreenTextService* screenText_;
    FrontmostApplicationReader& frontmost_;
    UserFrontApplication* user_ = nullptr;
    std::function<void(std::function<void(bool)>)> returnKeyboard_;
    std::function<KeyboardHolder()> keyboardHolder_;
};

} // namespace talvora
